"""Reply fixtures of the stand-in search service, built with the protobuf
runtime's Python encoder from the same schemas as the client (an encoder
independent of the client's). Each fixture is a whole reply frame: the 4-byte
big-endian length of header.ResponseHeader, the header, the 4-byte length of
the kind's Response, the Response.

  search_fixtures.py --modules <dir with generated *_pb2.py> --out <dir>
"""

import argparse
import os
import struct
import sys


def pack_polyline(points, width):
    """Packs [(lat, lon), ...] in millionths of a degree as the protocol's
    bit stream: 18-bit pair count, 5-bit delta width, 30-bit first latitude
    and longitude, then width-bit deltas (2^(width-1) means 0, values above
    it are negative)."""
    bits = []

    def put(value, n):
        bits.extend((value >> (n - 1 - i)) & 1 for i in range(n))

    put(len(points) - 1, 18)
    put(width, 5)
    put(points[0][0], 30)
    put(points[0][1], 30)
    for (plat, plon), (lat, lon) in zip(points, points[1:]):
        for delta in (lat - plat, lon - plon):
            put(delta + (1 << width) if delta < 0 else delta, width)
    while len(bits) % 8:
        bits.append(0)
    return bytes(int(''.join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def frame(header, body):
    h = header.SerializeToString()
    b = body.SerializeToString()
    return struct.pack('>I', len(h)) + h + struct.pack('>I', len(b)) + b


# Polylines every fixture uses; the tests know their text.
LINE_POINTS = [(39908000, 116397000), (39908100, 116396900), (39908000, 116397000)]
STEP_POINTS = [(31230000, 121470000), (31230127, 121469873)]


def location(msg, lat, lon):
    msg.lat = lat
    msg.lon = lon


def fill_bus_line(line, name, with_stops_depth):
    line.id = 'line-' + name
    line.name = name
    line.type = '普通公交'
    line.polyline = pack_polyline(LINE_POINTS, 8)
    line.citycode = '010'
    line.city = '北京'
    line.start_stop.id = 'stop-a'
    line.start_stop.name = '天安门东'
    location(line.start_stop.location, 39.9, 116.4)
    line.distance = 12.5
    line.duration = 3600
    line.basic_price = 1.0
    line.total_price = 2.0
    location(line.bounds.add(), 39.8, 116.3)
    location(line.bounds.add(), 40.0, 116.5)
    line.bus_stops_num = 2 if with_stops_depth else 0
    if with_stops_depth:
        for i in range(2):
            stop = line.bus_stops.add()
            stop.id = 'stop-%d' % i
            stop.name = '站%d' % i
            stop.sequence = i + 1
            if with_stops_depth > 1:
                fill_bus_line(stop.buslines.add(), name + '-inner', with_stops_depth - 1)


def fill_poi(poi, pb, kind):
    poi.id = 'B000' + kind
    poi.name = {'dining': '咖啡馆', 'hotel': '酒店', 'cinema': '影城', 'Dining': '大小写'}[kind]
    poi.type = '餐饮服务'
    poi.address = '长安街1号'
    poi.tel = '010-12345678'
    poi.distance = 120
    poi.weight = 0.5
    poi.match = 0.25
    poi.recommend = 3
    poi.indoor_map = True
    poi.indoor_src = 'indoor-src'
    poi.businessarea = '王府井'
    poi.alias = 'not read'
    if kind == 'dining':
        location(poi.location, 39.915, 116.404)
        location(poi.entr_location, 39.9151, 116.4041)
        poi.groupbuy_num = 2
        poi.biz_ext.rating = 4.5
        poi.biz_ext.cost = 35.0
        poi.biz_ext.dining.meal_ordering = True
        gb = poi.rich_content.groupbuys.add()
        gb.type_code = 'T1'
        gb.detail = '双人套餐'
        gb.num = 10
        gb.sold_num = 4
        gb.original_price = 100.0
        gb.groupbuy_price = 60.0
        for i in range(2):
            photo = gb.photos.add()
            photo.title = 'p%d' % i
            photo.url = 'http://img/%d' % i
        poi.rich_content.discounts.add().title = '九折'
        poi.deep.type = 'dining'
        poi.deep.intro = '环境好'
        poi.deep.rating = 4.0
        poi.deep.deepsrc = 'deep-provider'
        poi.deep.din_deep.cuisines = '咖啡'
        poi.deep.din_deep.orderin_app_url.ios = 'app://order'
    elif kind == 'hotel':
        poi.deep.type = 'hotel'
        poi.deep.hotel_deep.star = 5
        poi.deep.hotel_deep.lowest_price = 399.0
        room = poi.rich_content.roomlist.rooms.add()
        room.id = 'room-1'
        room.name = '大床房'
        room.price = 450.0
        room.src_name = 'room-provider'
        room.guarantee = True
    elif kind == 'cinema':
        poi.deep.type = 'cinema'
        poi.deep.film_deep.is_3D = True
        movie = poi.rich_content.movies.add()
        movie.name = '电影'
        movie.id = 'm1'
        movie.length = 120
        ticket = movie.tickets.add()
        ticket.start_time = '19:30'
        ticket.price = 45.5
        poi.rich_content.movies.add().name = '无票'
    else:
        poi.deep.type = 'Dining'


def build(m):
    commons_pb2, header_pb2 = m['proto_commons_pb2'], m['header_pb2']
    replies = {}

    ok = header_pb2.ResponseHeader()
    ok.status = 1
    ok.info = 'OK'

    place = m['place_pb2'].Response()
    place.count = 4
    place.suggestion.keywords.add().keyword = '咖啡'
    city = place.suggestion.cities.add()
    city.city = '北京'
    city.num = 3
    city.citycode = '010'
    city.adcode = '110000'
    for kind in ('dining', 'hotel', 'cinema', 'Dining'):
        fill_poi(place.pois.add(), place, kind)
    replies['place'] = frame(ok, place)

    nav = m['navigation_pb2'].Response()
    nav.count = 1
    location(nav.route.origin, 31.23, 121.47)
    location(nav.route.destination, 31.24, 121.48)
    nav.route.taxi_cost = 25.5
    path = nav.route.paths.add()
    path.distance = 1500
    path.duration = 600
    path.strategy = '速度最快'
    step = path.steps.add()
    step.instruction = '向北行驶'
    step.road = '南京路'
    step.distance = 100
    step.polyline = pack_polyline(STEP_POINTS, 8)
    tmc = step.tmcs.add()
    tmc.lcode = 'L1'
    tmc.distance = 50
    tmc.status = 2
    scity = step.cities.add()
    scity.name = '上海'
    scity.citycode = '021'
    scity.adcode = '310000'
    d = scity.districts.add()
    d.name = '黄浦区'
    d.adcode = '310101'
    step.cities.add().name = '无区县'
    path.steps.add().road = '无坐标'
    nav.route.paths.add()
    transit = nav.route.transits.add()
    transit.cost = 2.0
    transit.duration = 1800
    transit.walking_distance = 300
    seg = transit.segments.add()
    seg.entr_name = '入口'
    location(seg.entr_location, 31.231, 121.471)
    seg.walking.distance = 200
    location(seg.walking.origin, 31.23, 121.47)
    seg.walking.steps.add().instruction = '步行'
    for i in range(3):
        fill_bus_line(seg.bus.buslines.add(), '%d路' % (i + 1), 0)
    seg2 = transit.segments.add()
    seg2.exit_name = '出口'
    seg2.walking.distance = 99
    replies['navigation'] = frame(ok, nav)

    tips = m['inputtips_pb2'].Response()
    tips.count = 2
    for name, adcode, district, id_ in (('天安门', '110101', '东城区', 'T1'), ('天坛', '110101', '东城区', 'T2')):
        tip = tips.tips.add()
        tip.name, tip.adcode, tip.district, tip.id = name, adcode, district, id_
    replies['inputtips'] = frame(ok, tips)

    geo = m['geocode_pb2'].Response()
    geo.count = 2
    g = geo.geocodes.add()
    g.formatted_address = '北京市东城区长安街'
    g.province = '北京市'
    g.city = '北京市'
    g.district = '东城区'
    g.neighborhood.name = '社区'
    g.neighborhood.type = 'not read'
    g.adcode = '110101'
    location(g.location, 39.9, 116.4)
    g.level.extend(['城市', '道路'])
    geo.geocodes.add().formatted_address = '无级别'
    replies['geocode'] = frame(ok, geo)

    regeo = m['regeocode_pb2'].Response()
    r = regeo.regeocode
    r.formatted_address = '北京市东城区东华门街道'
    r.address_component.province = '北京市'
    r.address_component.building.name = '大厦'
    r.address_component.street_number.street = '长安街'
    r.address_component.street_number.number = '1号'
    r.address_component.street_number.distance = 20
    location(r.address_component.street_number.location, 39.91, 116.41)
    road = r.roads.add()
    road.id = 'R1'
    road.name = '长安街'
    road.distance = 30
    road.polylines.append(b'\x00')
    inter = r.roadinters.add()
    inter.first_name = '长安街'
    inter.second_name = '南池子大街'
    fill_poi(r.pois.add(), regeo, 'dining')
    regeo.regeocodes.add().formatted_address = 'not read'
    replies['regeocode'] = frame(ok, regeo)

    line = m['line_pb2'].Response()
    line.count = 1
    fill_bus_line(line.buslines.add(), '1路', 1)
    bare = line.buslines.add()
    bare.name = '无站'
    replies['line'] = frame(ok, line)

    stop = m['stop_pb2'].Response()
    stop.count = 1
    s = stop.busstops.add()
    s.id = 'S1'
    s.name = '天安门东'
    s.sequence = 3
    location(s.location, 39.907, 116.401)
    fill_bus_line(s.buslines.add(), '1路', 2)
    replies['stop'] = frame(ok, stop)

    dist = m['district_pb2'].Response()
    dist.count = 1
    dist.suggestion.keywords.add().keyword = 'not read'
    top = dist.districts.add()
    top.name = '北京市'
    top.adcode = '110000'
    top.citycode = '010'
    top.level = 'province'
    location(top.center, 39.9, 116.4)
    top.polyline.append(pack_polyline(LINE_POINTS, 8))
    top.polyline.append(pack_polyline(STEP_POINTS, 8))
    mid = top.districts.add()
    mid.name = '东城区'
    mid.level = 'district'
    leaf = mid.districts.add()
    leaf.name = '东华门街道'
    leaf.level = 'street'
    replies['district'] = frame(ok, dist)

    # Failures and edge replies.
    over = header_pb2.ResponseHeader()
    over.status = 0
    over.info = 'OVER_QUOTA'
    replies['over_quota'] = frame(over, m['place_pb2'].Response())
    odd = header_pb2.ResponseHeader()
    odd.status = 3
    odd.info = '服务维护中'
    replies['unknown_info'] = frame(odd, m['place_pb2'].Response())
    h = ok.SerializeToString()
    replies['header_only'] = struct.pack('>I', len(h)) + h
    replies['empty_body'] = frame(ok, m['place_pb2'].Response())
    return replies


def load_modules(directory):
    sys.path.insert(0, directory)
    import importlib
    names = [f[:-3] for f in os.listdir(directory) if f.endswith('_pb2.py')]
    return {name: importlib.import_module(name) for name in names}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--modules', required=True)
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, data in build(load_modules(args.modules)).items():
        with open(os.path.join(args.out, name + '.reply'), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
