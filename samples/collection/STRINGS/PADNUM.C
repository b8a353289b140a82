/* Numbers in a field: right-aligned with spaces, or zero-filled. */
#include <stdio.h>

static void pad_number(char *out, long value, int width, int zero)
{
    sprintf(out, zero ? "%0*ld" : "%*ld", width, value);
}

int main(void)
{
    char text[32];
    long values[] = { 7, 42, 1995, -5 };
    int i;

    for (i = 0; i < 4; i++) {
        pad_number(text, values[i], 6, 0);
        printf("[%s] ", text);
        pad_number(text, values[i], 6, 1);
        printf("[%s]\n", text);
    }
    return 0;
}
