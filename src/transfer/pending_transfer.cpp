// PENDING placeholder so the library links while this part is being built.
// Delete this file once every function below has its real definition.
#include "scalelink.h"


int SCALELINK_CALL ProcBinStream(const CMDHEADER*, const void*, int, int, void*, int, char*, int, int, const char*) { return -1; }
int SCALELINK_CALL ProcStrStream(const CMDHEADER*, const char*, int, unsigned char*, int, char*, int, int, int, const char*, const char*) { return -1; }
int SCALELINK_CALL ProcStrStream_BRAM(const CMDHEADER*, const char*, int, unsigned char*, int, char*, int, int, int, const char*, const char*) { return -1; }
int SCALELINK_CALL LoadTxtFile(const char*, int, int, int) { return -1; }
int SCALELINK_CALL ProcFile(const char*, int, int, int) { return -1; }
int SCALELINK_CALL LoadBinFile(const char*, int, int, int) { return -1; }
int SCALELINK_CALL Check_Scale_type(int) { return -1; }
