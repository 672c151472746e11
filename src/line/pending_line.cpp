// PENDING placeholder so the library links while this part is being built.
// Delete this file once every function below has its real definition.
#include "scalelink.h"

int SCALELINK_CALL setup_line(const char*, LineMessageCallback, LineDataCallback, int, int) { return 0; }
int SCALELINK_CALL send_data(int, const char*, int) { return -1; }
int SCALELINK_CALL recv_data(int, char*, int) { return -1; }
bool SCALELINK_CALL close_line(int) { return true; }
bool SCALELINK_CALL kill_line(int) { return true; }
int SCALELINK_CALL Set_Active(int, bool) { return 0; }
bool SCALELINK_CALL ping(const char*, int) { return false; }
