"""The operator's two web pages as the stand-in serves them: the function
introduction and the user agreement, each a UTF-8 page with a linked
stylesheet, headings, a list, a table (the introduction's with a header
row group), a picture and a link to the other. The agreement is written as
real sites are, inside one wrapper block.

    /vorrim/introduce.html, /vorrim/agreement.html
    /vorrim/site.css                   the stylesheet both pages link
    /vorrim/images/pages/lockers.png   the picture of the introduction
    /vorrim/images/pages/phone.png     the picture of the agreement

A page is also served in GBK with the query "charset=gbk" (Content-Type
"text/html; charset=gbk"); "charset=gbk&declared=meta" sends the same bytes
with a bare "text/html", so only the page's <meta> names its charset.
"""

import struct
import zlib

TEAL = (102, 202, 200)

SITE_CSS = """\
body { margin: 0; padding: 12px 14px 24px; font-family: sans-serif; font-size: 15px; color: #2d2d2d; background: #ffffff; }
h1 { font-size: 24px; color: #1f7f7d; margin: 4px 0 10px; padding-bottom: 6px;
     border-bottom: 2px solid #66cac8; }
h2 { font-size: 18px; color: #2d2d2d; margin: 18px 0 8px; }
p { margin: 8px 0; }
.lead { background-color: #e6f7f6; border-left: 4px solid #66cac8; padding: 8px 10px; }
.picture { text-align: center; margin: 12px 0; }
.picture img { border: 1px solid #cccccc; }
ul, ol { margin: 8px 0; padding-left: 22px; }
li { margin: 4px 0; }
table { border-collapse: collapse; width: 100%; margin: 10px 0; }
th { background-color: #66cac8; color: #ffffff; padding: 6px; border: 1px solid #4fb3b1; }
td { padding: 6px; border: 1px solid #d0d0d0; text-align: center; }
.note { color: #888888; font-size: 13px; }
.toc { background-color: #f4f4f4; padding: 6px 10px; }
.page { max-width: 720px; margin: 0 auto; }
a { color: #1f7f7d; }
"""

INTRODUCE = """\
<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>功能介绍</title>
<link rel="stylesheet" href="site.css">
</head>
<body>
<h1>功能介绍</h1>
<p class="lead">蓝驿快递员帮助您把包裹投进小区的智能快递柜：收藏常去的柜子，随时查看空闲格口，包裹投递后自动通知收件人。</p>
<div class="picture"><img src="images/pages/lockers.png" width="280" height="140" alt="智能快递柜"></div>
<h2>主要功能</h2>
<ul>
<li>收藏柜子：扫描柜机屏幕上的二维码，把柜子加入“我的柜子”。</li>
<li>空闲格口：每个收藏的柜子都显示大、中、小格口的空闲数量。</li>
<li>我的包裹：按等待取件、已取件、已回收查看每一个包裹。</li>
<li>重发短信：收件人没有收到取件码时，一键重发取件短信。</li>
</ul>
<h2>格口尺寸</h2>
<table>
<thead><tr><th>格口</th><th>尺寸（厘米）</th><th>适合</th></tr></thead>
<tbody>
<tr><td>大</td><td>60 × 45 × 40</td><td>家电、整箱</td></tr>
<tr><td>中</td><td>45 × 35 × 30</td><td>鞋盒、衣物</td></tr>
<tr><td>小</td><td>35 × 25 × 10</td><td>文件、小件</td></tr>
</tbody>
</table>
<p class="note">使用前请阅读<a href="agreement.html">《用户协议》</a>。</p>
</body>
</html>
"""

AGREEMENT = """\
<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>用户协议</title>
<link rel="stylesheet" href="site.css">
</head>
<body>
<div class="page">
<h1>用户协议</h1>
<p class="lead">欢迎使用蓝驿快递员。注册或登录即表示您已阅读并同意本协议的全部条款。</p>
<div class="toc"><a href="#account">一、账号</a> · <a href="#delivery">二、投递</a> · <a href="#privacy">三、隐私</a></div>
<div class="picture"><img src="images/pages/phone.png" width="200" height="120" alt="蓝驿快递员"></div>
<h2 id="account">一、账号</h2>
<ol>
<li>账号仅限本人使用，请妥善保管您的账号与密码。</li>
<li>发现账号被他人使用时，请立即修改密码并联系客服。</li>
</ol>
<h2 id="delivery">二、投递</h2>
<table>
<tr><th>情形</th><th>处理</th></tr>
<tr><td>收件人未取件</td><td>可在“我的包裹”中重发取件短信</td></tr>
<tr><td>包裹超时未取</td><td>由快递员回收并另行联系收件人</td></tr>
</table>
<p>请按包裹大小选择合适的格口，不得投递违禁物品。</p>
<h2 id="privacy">三、隐私</h2>
<p>我们只为投递和通知收件人使用收件人的手机号码，不会向第三方提供。</p>
<p class="note">了解更多功能，请看<a href="introduce.html">功能介绍</a>。</p>
</div>
</body>
</html>
"""

PAGES = {"/introduce.html": INTRODUCE, "/agreement.html": AGREEMENT}


def _png(width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))


def _lockers(x, y):
    """A teal locker bank: a grid of doors in three sizes on a pale ground."""
    if not (20 <= x < 260 and 10 <= y < 130):
        return (236, 246, 246)
    column = (x - 20) // 48
    inner_x = (x - 20) % 48
    heights = (40, 30, 20) if column % 2 == 0 else (20, 40, 30)
    inner_y = y - 10
    for h in heights:
        if inner_y < h:
            break
        inner_y -= h
    if inner_x < 3 or inner_y < 3:
        return (60, 150, 148)
    if 38 <= inner_x < 42 and 6 <= inner_y < 10:
        return (250, 250, 250)
    return TEAL


def _phone(x, y):
    """A phone showing a teal screen with a list."""
    if not (70 <= x < 130 and 5 <= y < 115):
        return (236, 246, 246)
    if not (74 <= x < 126 and 15 <= y < 105):
        return (45, 45, 45)
    if (y - 15) % 18 < 3:
        return (255, 255, 255)
    return TEAL


PICTURES = {"/images/pages/lockers.png": (280, 140, _lockers), "/images/pages/phone.png": (200, 120, _phone)}
_picture_cache = {}


def picture(path):
    """The PNG bytes of a page picture, or None."""
    if path not in PICTURES:
        return None
    if path not in _picture_cache:
        _picture_cache[path] = _png(*PICTURES[path])
    return _picture_cache[path]


def page(path, query, long_paragraphs=0):
    """(content type, body bytes) of a page, or None. `long_paragraphs`
    numbered paragraphs are added before the end of the body (inside the
    agreement's wrapper)."""
    if path == "/site.css":
        return "text/css; charset=utf-8", SITE_CSS.encode("utf-8")
    text = PAGES.get(path)
    if text is None:
        return None
    if long_paragraphs > 0:
        body = "".join(f"<p>第{i + 1}条 本协议条款的内容，请仔细阅读并妥善保管您的账号与密码。</p>\n"
                       for i in range(long_paragraphs))
        end = "</div>\n</body>" if '<div class="page">' in text else "</body>"
        text = text.replace(end, body + end)
    params = dict(query)
    if params.get("charset", "").lower() == "gbk":
        encoded = text.replace('<meta charset="utf-8">', '<meta charset="gbk">').encode("gbk")
        if params.get("declared") == "meta":
            return "text/html", encoded
        return "text/html; charset=gbk", encoded
    return "text/html; charset=utf-8", text.encode("utf-8")
