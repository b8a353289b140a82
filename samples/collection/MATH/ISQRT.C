/* Integer square root by Newton's method: the largest r with
   r * r <= n, without floating point. */
#include <stdio.h>

unsigned long isqrt(unsigned long n)
{
    unsigned long x = n, y = (x + 1) / 2;

    if (n < 2)
        return n;
    while (y < x) {
        x = y;
        y = (x + n / x) / 2;
    }
    return x;
}

int main(void)
{
    unsigned long n;
    for (n = 0; n <= 100; n += 10)
        printf("isqrt(%3lu) = %lu\n", n, isqrt(n));
    printf("isqrt(4000000000) = %lu\n", isqrt(4000000000UL));
    return 0;
}
