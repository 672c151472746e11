// The model-variant names: one function under eighteen names. It converts
// nothing and touches none of its arguments; like every export it runs in the
// guard, so its success clears the thread's last error.
#include "base/export_guard.h"
#include "scalelink.h"

namespace {

int variantStub(const void*, unsigned long, void*, unsigned long, const char*) {
    return scalelink::guarded(-1, [] { return 0; });
}

}  // namespace

#define SCALELINK_VORN_PAIR(Stem)                                                                \
    int SCALELINK_CALL BinToStr##Stem##_VORN(const void* bin, unsigned long binLen, char* dst,   \
                                             unsigned long dstLen, const char* sep) {            \
        return variantStub(bin, binLen, dst, dstLen, sep);                                       \
    }                                                                                            \
    int SCALELINK_CALL StrToBin##Stem##_VORN(const char* text, unsigned long textLen, void* bin, \
                                             unsigned long binLen, const char* sep) {            \
        return variantStub(text, textLen, bin, binLen, sep);                                     \
    }

SCALELINK_VORN_PAIR(Adv)
SCALELINK_VORN_PAIR(Dte)
SCALELINK_VORN_PAIR(Ean)
SCALELINK_VORN_PAIR(Ext)
SCALELINK_VORN_PAIR(Gnl)
SCALELINK_VORN_PAIR(Msg)
SCALELINK_VORN_PAIR(Psk)
SCALELINK_VORN_PAIR(Tare)
SCALELINK_VORN_PAIR(Plu)
