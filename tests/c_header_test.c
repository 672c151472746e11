/* The public header from C: it compiles, links against the shared library,
 * and a few calls give the documented results. */
#include <stdio.h>
#include <string.h>

#include "scalelink.h"

int main(void) {
    const unsigned char tare[6] = {5, 0, 0xD2, 4, 0, 0};
    char line[16];
    CMDHEADER h;
    int failures = 0;
    if (CalcCRC16("123456789", 9) != 0x31C3) failures++;
    if (BinToStrTare(tare, sizeof tare, line, sizeof line, ",") != 8 || strcmp(line, "5,1.234,") != 0)
        failures++;
    if (StrToBinCmd("PLU,WRITE", 9, &h, sizeof h, ",") != 8 || h.dataType != 207) failures++;
    if (failures) {
        printf("%d failed\n", failures);
        return 1;
    }
    printf("c header: all passed\n");
    return 0;
}
