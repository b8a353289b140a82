/* Make a directory and every missing directory above it,
   like "md" for a whole path. */
#include <dir.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

int make_path(const char *path)
{
    char part[80];
    size_t i, n = strlen(path);

    if (n >= sizeof part)
        return -1;
    for (i = 1; i <= n; i++) {
        if (path[i] == '\\' || path[i] == '\0') {
            memcpy(part, path, i);
            part[i] = '\0';
            if (part[i - 1] != ':' && mkdir(part) != 0 && errno != EACCES)
                return -1;
        }
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        puts("usage: MKPATH C:\\ONE\\TWO\\THREE");
        return 1;
    }
    return make_path(argv[1]) == 0 ? 0 : 2;
}
