/* A host that links the library: a conversion and a CRC, which need no scale,
 * and the library's own version, which must be the one its build found the
 * package under. */
#include <scalelink.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    /* CRC-16 with the polynomial 0x1021 and initial value 0 of "123456789". */
    int crc = CalcCRC16("123456789", 9);
    const unsigned char tare[6] = {0x05, 0x00, 0xD2, 0x04, 0x00, 0x00};
    char line[32];
    int n = BinToStrTare(tare, sizeof tare, line, sizeof line, ",");
    if (crc != 0x31C3 || n != 8 || strcmp(line, "5,1.234,") != 0) {
        fprintf(stderr, "unexpected: crc %04X, tare line %d \"%s\"\n", (unsigned)crc, n, line);
        return 1;
    }
    if (strcmp(scalelink_version_string(), CONSUMER_PACKAGE_VERSION) != 0) {
        fprintf(stderr, "library %s, package %s\n", scalelink_version_string(),
                CONSUMER_PACKAGE_VERSION);
        return 1;
    }
    printf("scalelink %s: crc %04X, tare line %s\n", scalelink_version_string(), (unsigned)crc,
           line);
    return 0;
}
