/* A ring buffer for received characters: the interrupt handler
   puts, the program gets. One slot stays free so that full and
   empty can be told apart. */
#include <stdio.h>

#define RING_SIZE 256

static unsigned char ring[RING_SIZE];
static volatile unsigned head, tail;

int ring_put(unsigned char c)
{
    unsigned next = (head + 1) % RING_SIZE;
    if (next == tail)
        return 0;            /* full: the character is lost */
    ring[head] = c;
    head = next;
    return 1;
}

int ring_get(void)
{
    int c;
    if (tail == head)
        return -1;           /* empty */
    c = ring[tail];
    tail = (tail + 1) % RING_SIZE;
    return c;
}

int main(void)
{
    const char *s = "hello";
    int c;
    while (*s)
        ring_put((unsigned char)*s++);
    while ((c = ring_get()) != -1)
        putchar(c);
    putchar('\n');
    return 0;
}
