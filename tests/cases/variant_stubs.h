// The model-variant converters: each returns 0 and touches nothing. One entry
// per record kind X stands for BinToStrX_VORN and StrToBinX_VORN.
#pragma once

#define SCALELINK_VARIANT_STUBS(X) \
    X(Adv)                         \
    X(Dte)                         \
    X(Ean)                         \
    X(Ext)                         \
    X(Gnl)                         \
    X(Msg)                         \
    X(Psk)                         \
    X(Tare)                        \
    X(Plu)
