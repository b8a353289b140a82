/* Give a file the current date and time, creating it when it
   does not exist. */
#include <stdio.h>
#include <time.h>
#include <utime.h>

int touch(const char *name)
{
    FILE *f;
    if (utime(name, NULL) == 0)
        return 0;
    f = fopen(name, "ab");       /* not there yet: create it empty */
    if (f == NULL)
        return -1;
    fclose(f);
    return 0;
}

int main(int argc, char **argv)
{
    int i, failed = 0;
    for (i = 1; i < argc; i++)
        if (touch(argv[i]) != 0) {
            printf("cannot touch %s\n", argv[i]);
            failed = 1;
        }
    return failed;
}
