// PENDING placeholder so the library links while this part is being built.
// Delete this file once every function below has its real definition.
#include "scalelink.h"

// The stubs use none of their arguments: dst stays as the caller left it, and -1 is the value the
// report readers also give when they fail.
int SCALELINK_CALL BinToStrPluTotal_Report_0(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
// Unlike readSelector, which clears the binLen bytes of bin before it returns -1, this leaves bin
// as it was, so a caller cannot count on zeros here.
int SCALELINK_CALL StrToBinPluTotal_Report_0(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrNonPluTotal_Report_0(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinNonPluTotal_Report_0(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
// The parameter lists and the calling convention are those of BinToStrFn and StrToBinFn, so the
// addresses of the stubs fit the handler descriptors just as those of real converters do.
int SCALELINK_CALL BinToStrScale_Report(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinScale_Report(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrVendor_Report(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinVendor_Report(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrDepart_Report(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinDepart_Report(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrChangePrice_Report(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinChangePrice_Report(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL BinToStrTime_Report(const void*, unsigned long, char*, unsigned long, const char*) { return -1; }
int SCALELINK_CALL StrToBinTime_Report(const char*, unsigned long, void*, unsigned long, const char*) { return -1; }
