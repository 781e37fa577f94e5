#include "platform/graphics/png_unfilter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::graphics::detail {

namespace {

// The pixel size is a constant so that the loops over a pixel's bytes
// unroll; GCC still goes one byte at a time (it adds no alias check between
// the row and the one above), hence the vector path below.
template <std::size_t Bpp>
bool unfilterBytewise(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (std::size_t i = Bpp; i < length; ++i) row[i] = std::uint8_t(row[i] + row[i - Bpp]);
      return true;
    case 2:
      for (std::size_t i = 0; i < length; ++i) row[i] = std::uint8_t(row[i] + prior[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < Bpp; ++i) row[i] = std::uint8_t(row[i] + prior[i] / 2);
      for (std::size_t i = Bpp; i < length; ++i) row[i] = std::uint8_t(row[i] + (row[i - Bpp] + prior[i]) / 2);
      return true;
    case 4:
      // Left and upper-left are zero for the first pixel: the predictor is the byte above.
      for (std::size_t i = 0; i < Bpp; ++i) row[i] = std::uint8_t(row[i] + prior[i]);
      for (std::size_t i = Bpp; i < length; i += Bpp) {
        for (std::size_t k = 0; k < Bpp; ++k) {
          // Paeth's distances from p = a + b - c, written without p.
          const int a = row[i + k - Bpp], b = prior[i + k], c = prior[i + k - Bpp];
          const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          const int predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          row[i + k] = std::uint8_t(row[i + k] + predictor);
        }
      }
      return true;
    default:
      return false;
  }
}

#if defined(__SSE2__)

// Sub, Average and Paeth depend on the pixel to the left, so they go a pixel
// at a time with the pixel's bytes side by side in one vector; Up has no
// such chain and goes sixteen bytes at a time. Loads and stores never pass
// the row's end: the last row's end is the end of the buffer.

template <std::size_t Bpp>
__m128i loadPixel(const std::uint8_t* p) {
  std::uint32_t word = 0;
  std::memcpy(&word, p, Bpp);
  return _mm_cvtsi32_si128(int(word));
}

template <std::size_t Bpp>
void storePixel(std::uint8_t* p, __m128i pixel) {
  const auto word = std::uint32_t(_mm_cvtsi128_si32(pixel));
  std::memcpy(p, &word, Bpp);
}

void unfilterUpVector(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  std::size_t i = 0;
  for (; i + 16 <= length; i += 16) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(raw, above));
  }
  for (; i < length; ++i) row[i] = std::uint8_t(row[i] + prior[i]);
}

template <std::size_t Bpp>
void unfilterSubVector(std::uint8_t* row, std::size_t length) {
  __m128i left = _mm_setzero_si128();
  for (std::size_t i = 0; i < length; i += Bpp) {
    left = _mm_add_epi8(left, loadPixel<Bpp>(row + i));
    storePixel<Bpp>(row + i, left);
  }
}

template <std::size_t Bpp>
void unfilterAverageVector(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i left = _mm_setzero_si128();
  for (std::size_t i = 0; i < length; i += Bpp) {
    const __m128i above = loadPixel<Bpp>(prior + i);
    // The vector mean rounds up where the filter's rounds down: take back the odd bit.
    const __m128i mean =
        _mm_sub_epi8(_mm_avg_epu8(left, above), _mm_and_si128(_mm_xor_si128(left, above), one));
    left = _mm_add_epi8(loadPixel<Bpp>(row + i), mean);
    storePixel<Bpp>(row + i, left);
  }
}

__m128i absolute16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

__m128i selectLanes(__m128i mask, __m128i ifSet, __m128i otherwise) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

// In 16-bit lanes, where a + b - 2c cannot overflow. Ties go to the left,
// then to the byte above, as the filter's definition orders them.
template <std::size_t Bpp>
void unfilterPaethVector(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  const __m128i zero = _mm_setzero_si128();
  __m128i left = zero, upperLeft = zero;  // zero for the first pixel
  for (std::size_t i = 0; i < length; i += Bpp) {
    const __m128i above = _mm_unpacklo_epi8(loadPixel<Bpp>(prior + i), zero);
    const __m128i aboveMinusCorner = _mm_sub_epi16(above, upperLeft);
    const __m128i leftMinusCorner = _mm_sub_epi16(left, upperLeft);
    const __m128i pa = absolute16(aboveMinusCorner);
    const __m128i pb = absolute16(leftMinusCorner);
    const __m128i pc = absolute16(_mm_add_epi16(aboveMinusCorner, leftMinusCorner));
    const __m128i aboveOrCorner = selectLanes(_mm_cmpgt_epi16(pb, pc), upperLeft, above);
    const __m128i predictor = selectLanes(_mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)), aboveOrCorner, left);
    const __m128i pixel = _mm_add_epi8(loadPixel<Bpp>(row + i), _mm_packus_epi16(predictor, predictor));
    storePixel<Bpp>(row + i, pixel);
    left = _mm_unpacklo_epi8(pixel, zero);
    upperLeft = above;
  }
}

template <std::size_t Bpp>
bool unfilterVector(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  switch (filter) {
    case 0: return true;
    case 1: unfilterSubVector<Bpp>(row, length); return true;
    case 2: unfilterUpVector(row, prior, length); return true;
    case 3: unfilterAverageVector<Bpp>(row, prior, length); return true;
    case 4: unfilterPaethVector<Bpp>(row, prior, length); return true;
    default: return false;
  }
}

#endif

}  // namespace

bool unfilterPngRowPortable(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length,
                            std::size_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1: return unfilterBytewise<1>(filter, row, prior, length);
    case 3: return unfilterBytewise<3>(filter, row, prior, length);
    case 4: return unfilterBytewise<4>(filter, row, prior, length);
    default: return false;
  }
}

bool unfilterPngRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length,
                    std::size_t bytesPerPixel) {
#if defined(__SSE2__)
  switch (bytesPerPixel) {
    case 3: return unfilterVector<3>(filter, row, prior, length);
    case 4: return unfilterVector<4>(filter, row, prior, length);
    case 1:
      // A palette index's left neighbour is a byte: only Up gains from vectors.
      if (filter == 2) {
        unfilterUpVector(row, prior, length);
        return true;
      }
      break;
    default: return false;
  }
#endif
  return unfilterPngRowPortable(filter, row, prior, length, bytesPerPixel);
}

}  // namespace platform::graphics::detail
