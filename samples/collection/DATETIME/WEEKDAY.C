/* The day of the week of a date, by Zeller's congruence. */
#include <stdio.h>

static const char *days[7] = {
    "Saturday", "Sunday", "Monday", "Tuesday",
    "Wednesday", "Thursday", "Friday"
};

int weekday(int year, int month, int day)
{
    int k, j;
    if (month < 3) {
        month += 12;
        year--;
    }
    k = year % 100;
    j = year / 100;
    return (day + 13 * (month + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;
}

int main(void)
{
    printf("1 February 1995 was a %s\n", days[weekday(1995, 2, 1)]);
    printf("29 February 2000 was a %s\n", days[weekday(2000, 2, 29)]);
    return 0;
}
