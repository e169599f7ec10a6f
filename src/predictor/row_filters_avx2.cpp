// The vector decoding loops of the PNG filters built for AVX2, chosen at run
// time where the processor has it (row_filters.cpp).
#include "predictor/row_filters_vector.h"

namespace ombrel {
namespace predictor {

const UnfilterLoops& Avx2Loops() { return kVectorLoops; }

}  // namespace predictor
}  // namespace ombrel
