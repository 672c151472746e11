// The clock frame: the host sets the scale's clock with it and learns from
// the answer whether the scale takes data transfers (6) or is a variant that
// reports its variant number instead (102).
#include "answers.h"
#include "data_types.h"
#include "wire.h"

namespace scalesim {

void answerClock(ScaleState& state, const FrameRecord& f, Reply& out) {
    constexpr std::size_t kClockSize = scalelink::protocol::kClockRecordSize;
    if (f.recordCount != 1 || f.recordSize != kClockSize) return out.assign(1, kNak);
    const std::uint8_t* rec = f.bytes.data() + kHeaderSize;
    state.clock.assign(rec, rec + kClockSize);
    state.dirty = true;
    if (!state.variantMode) return out.assign(1, kAck);
    if (f.command != kVariantQuery) return out.assign(1, kVariantAnswer);
    // The second form: the variant number travels in command-word bits 4..11.
    dataReply(out, kVariantAnswer, f,
              scalelink::protocol::withVariant(0, static_cast<std::uint16_t>(state.variantNumber)),
              rec, 1, kClockSize);
}

}  // namespace scalesim
