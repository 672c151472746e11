/* The public header from C: it compiles, links against the shared library,
 * and a few calls give the documented results. Run with the argument "dbcs"
 * under SCALELINK_CODEPAGE=936, it checks that the setting reaches the
 * double-byte rules. */
#include <stdio.h>
#include <string.h>

#include "scalelink.h"

int main(int argc, char** argv) {
    const unsigned char tare[6] = {5, 0, 0xD2, 4, 0, 0};
    const int dbcs = argc > 1 && strcmp(argv[1], "dbcs") == 0;
    char line[16];
    CMDHEADER h;
    int failures = 0;
    if (CalcCRC16("123456789", 9) != 0x31C3) failures++;
    if (BinToStrTare(tare, sizeof tare, line, sizeof line, ",") != 8 ||
        strcmp(line, "5,1.234,") != 0)
        failures++;
    if (StrToBinCmd("PLU,WRITE", 9, &h, sizeof h, ",") != 8 || h.dataType != 207) failures++;
    /* A lead byte that ends the text is dropped from the working copy, so
     * only a double-byte code page reads the command WRITE here. */
    if (StrToBinCmd("PLU,WRITE\xB0", 10, &h, sizeof h, ",") != (dbcs ? 8 : -1)) failures++;
    {
        /* The type and column structs as a C host declares them. */
        scalelink_type_info_t t;
        scalelink_column_info_t c;
        if (scalelink_type_count() != 28) failures++;
        if (scalelink_type_info(7, &t, sizeof t) != (int)sizeof t || t.code != 215 ||
            strcmp(t.name, "Tare") != 0 || t.columnCount != 2)
            failures++;
        if (scalelink_column_info(215, 1, &c, sizeof c) != (int)sizeof c ||
            c.kind != SCALELINK_KIND_DECIMAL || c.decimals != 3 || c.fieldOffset != 2)
            failures++;
    }
    /* The trace flags from C: an unknown bit is refused, off is taken. */
    if (scalelink_set_trace(NULL, 8) != -1 || scalelink_set_trace(NULL, 0) != 0) failures++;
    if (failures) {
        printf("%d failed\n", failures);
        return 1;
    }
    printf("c header%s: all passed\n", dbcs ? " (double-byte code page)" : "");
    return 0;
}
