/* The memory routines that the compiler emits calls to. The Windows
   programs link no C library, so they bring their own; the string
   instructions keep them a few bytes each, which matters more here than
   speed (the decoder's hot loops do not call them). */
#include <stddef.h>

void* memset(void* dest, int value, size_t count) {
    void* d = dest;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return dest;
}

void* memcpy(void* dest, const void* src, size_t count) {
    void* d = dest;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(count) : : "memory");
    return dest;
}

void* memmove(void* dest, const void* src, size_t count) {
    unsigned char* d = (unsigned char*)dest;
    const unsigned char* s = (const unsigned char*)src;
    if (d <= s || d >= s + count) return memcpy(dest, src, count);
    /* Overlap with the destination above the source: copy from the end. */
    d += count - 1;
    s += count - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return dest;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; count != 0; --count, ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

/* The compiler also recognises a loop that measures a text. */
size_t strlen(const char* text) {
    const char* end = text;
    while (*end) ++end;
    return (size_t)(end - text);
}
