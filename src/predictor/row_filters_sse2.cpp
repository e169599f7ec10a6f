// The vector decoding loops of the PNG filters with SSE2 (every x86-64
// processor has it).
#include "predictor/row_filters_vector.h"

namespace ombrel {
namespace predictor {

const UnfilterLoops& Sse2Loops() { return kVectorLoops; }

}  // namespace predictor
}  // namespace ombrel
