/* The plain 8-bit checksum of a buffer, and the byte that makes
   the sum of the buffer and itself zero. */
#include <stdio.h>
#include <string.h>

unsigned char sum8(const unsigned char *p, size_t n)
{
    unsigned char s = 0;
    while (n--)
        s += *p++;
    return s;
}

int main(void)
{
    const char *text = "checksum me";
    unsigned char s = sum8((const unsigned char *)text, strlen(text));
    unsigned char fix = (unsigned char)(0x100 - s);

    printf("sum %02X, closing byte %02X\n", s, fix);
    printf("sum with the closing byte: %02X\n",
           (unsigned char)(s + fix));
    return 0;
}
