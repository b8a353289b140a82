/* Shell sort with the gap sequence 1, 4, 13, 40, ... */
#include <stdio.h>

void shell_sort(int *a, int n)
{
    int gap, i, j, v;

    for (gap = 1; gap < n / 3; gap = 3 * gap + 1)
        ;
    for (; gap > 0; gap /= 3)
        for (i = gap; i < n; i++) {
            v = a[i];
            for (j = i; j >= gap && a[j - gap] > v; j -= gap)
                a[j] = a[j - gap];
            a[j] = v;
        }
}

int main(void)
{
    int a[] = { 9, 4, 7, 1, 8, 2, 6, 3, 5, 0 };
    int i, n = sizeof a / sizeof a[0];

    shell_sort(a, n);
    for (i = 0; i < n; i++)
        printf("%d ", a[i]);
    putchar('\n');
    return 0;
}
