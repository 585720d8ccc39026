/* A caller of an installed libqy4c: one handle, the flag, no frames; prints the header's
 * version. */
#include <qy4c.h>

#include <stddef.h>
#include <stdio.h>

#if !defined(QY4C_VERSION_MAJOR) || !defined(QY4C_VERSION_MINOR) || !defined(QY4C_VERSION_PATCH)
#error "qy4c.h carries no version numbers"
#endif

int main(void) {
    QySDKHandle h = NULL;
    if (QySDKCreate(&h) != 1 || h == NULL)
        return 1;
    QySDKSetSingleFreq(h, 1);
    if (QySDKIsSingleFreq(h) != 1)
        return 2;
    QySDKDestroy(&h);
    printf("%s %d.%d.%d\n", QY4C_VERSION_STRING, QY4C_VERSION_MAJOR, QY4C_VERSION_MINOR,
           QY4C_VERSION_PATCH);
    return h == NULL ? 0 : 3;
}
