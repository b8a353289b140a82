/* Show the line status register of a UART, bit by bit. */
#include <conio.h>
#include <stdio.h>

static const char *names[8] = {
    "data ready", "overrun", "parity error", "framing error",
    "break", "transmit holding empty", "transmitter empty", "FIFO error"
};

int main(void)
{
    unsigned base = 0x3F8;   /* COM1 */
    int status = inp(base + 5);
    int bit;

    printf("line status %02X\n", status);
    for (bit = 0; bit < 8; bit++)
        if (status & (1 << bit))
            printf("  %s\n", names[bit]);
    return 0;
}
