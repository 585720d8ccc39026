/* A caller of an installed libqy4c: one handle, the flag, no frames. */
#include <qy4c.h>

#include <stddef.h>

int main(void) {
    QySDKHandle h = NULL;
    if (QySDKCreate(&h) != 1 || h == NULL)
        return 1;
    QySDKSetSingleFreq(h, 1);
    if (QySDKIsSingleFreq(h) != 1)
        return 2;
    QySDKDestroy(&h);
    return h == NULL ? 0 : 3;
}
