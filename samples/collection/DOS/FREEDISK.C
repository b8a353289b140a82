/* Free space of the current drive, in bytes and in clusters. */
#include <dos.h>
#include <stdio.h>

int main(void)
{
    struct dfree info;
    unsigned long bytes_per_cluster, free_bytes;

    getdfree(0, &info);            /* 0: the current drive */
    if (info.df_sclus == 0xFFFF) {
        puts("The drive cannot be read.");
        return 1;
    }
    bytes_per_cluster = (unsigned long)info.df_bsec * info.df_sclus;
    free_bytes = bytes_per_cluster * info.df_avail;
    printf("%u of %u clusters free\n", info.df_avail, info.df_total);
    printf("%lu bytes free\n", free_bytes);
    return 0;
}
