/* The size of a file, found by seeking to its end. */
#include <stdio.h>

long file_size(const char *name)
{
    FILE *f = fopen(name, "rb");
    long size;

    if (f == NULL)
        return -1L;
    fseek(f, 0L, SEEK_END);
    size = ftell(f);
    fclose(f);
    return size;
}

int main(int argc, char **argv)
{
    int i;
    for (i = 1; i < argc; i++)
        printf("%-14s %10ld\n", argv[i], file_size(argv[i]));
    return 0;
}
