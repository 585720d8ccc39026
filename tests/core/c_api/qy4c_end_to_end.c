/* Drives the functions of libqy4c as a C caller does: compiled as C, linked only against
 * libqy4c.so, including only qy4c.h.
 *
 * Usage: qy4c_end_to_end FIXTURE CONFIG_DIR WIDTH HEIGHT WALL_MM
 * FIXTURE is one single-frequency raw frame (four phases and gray) of a wall at Z = WALL_MM. */
#include <qy4c.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

static int untouched(const float* a, size_t n) {
    size_t i;
    for (i = 0; i < n; ++i)
        if (a[i] != -1.0f)
            return 0;
    return 1;
}

/* A result is due once the warm-up is over, but the SDK waits only 500 ms for it: on a loaded
 * machine or under a sanitizer a frame can take longer. Feeds the frame again until a call
 * gives a result, at most 40 times (20 s): tagged with *in, whose sequence and timestamp go one
 * higher at each further attempt (the last tag fed stays in *in), or untagged for a null in.
 * 1 when a result came. */
static int result_within_bound(QySDKHandle h, const uint8_t* raw, QySDKFrameTag* in,
                               QySDKFrameTag* out, float* depth, float* amp, float* conf) {
    int attempt;
    for (attempt = 0; attempt < 40; ++attempt) {
        if (attempt > 0 && in != NULL) {
            ++in->sequence;
            ++in->timestamp;
        }
        if (in == NULL ? QySDKGetPhaseImage(h, raw, depth, amp, conf) == 1
                       : QySDKGetPhaseImageTagged(h, raw, in, out, depth, amp, conf) == 1)
            return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    QySDKHandle h = NULL;
    QySDKHandle second = NULL;
    FILE* f;
    long bytes;
    uint8_t* raw;
    float *depth, *amp, *conf;
    int w, hgt, x, y, call;
    size_t n, i;
    float wall;
    uint32_t ae[6];
    if (argc != 6) {
        fprintf(stderr, "usage: %s FIXTURE CONFIG_DIR WIDTH HEIGHT WALL_MM\n", argv[0]);
        return 2;
    }
    w = atoi(argv[3]);
    hgt = atoi(argv[4]);
    wall = (float)atof(argv[5]);
    n = (size_t)w * (size_t)hgt;
    f = fopen(argv[1], "rb");
    if (f == NULL)
        return 2;
    fseek(f, 0, SEEK_END);
    bytes = ftell(f);
    fseek(f, 0, SEEK_SET);
    raw = (uint8_t*)malloc((size_t)bytes);
    if (raw == NULL || fread(raw, 1, (size_t)bytes, f) != (size_t)bytes)
        return 2;
    fclose(f);
    CHECK((size_t)bytes == n * 2 / (size_t)hgt * (size_t)(5 * (hgt + 1)));
    depth = (float*)malloc(n * sizeof(float));
    amp = (float*)malloc(n * sizeof(float));
    conf = (float*)malloc(n * sizeof(float));

    /* A null handle is refused everywhere. */
    CHECK(QySDKInit(NULL, w, hgt) == 0);
    CHECK(QySDKStart(NULL) == 0);
    CHECK(QySDKSetConfig(NULL, argv[2]) == 0);
    CHECK(QySDKSetCaliData(NULL, raw, 16) == 0);
    CHECK(QySDKIsSingleFreq(NULL) == 0);
    CHECK(QySDKGetPhaseImage(NULL, raw, depth, amp, conf) == 0);
    QySDKSetSingleFreq(NULL, 1);
    CHECK(QySDKSetAutoExposure(NULL, 1) == 0);
    CHECK(QySDKGetAutoExposure(NULL) == 0);
    CHECK(QySDKGetAEIntTime(NULL, ae, 6) == 0);
    QySDKDestroy(&h);
    CHECK(h == NULL);
    CHECK(QySDKCreate(NULL) == 0);

    CHECK(QySDKCreate(&h) == 1 && h != NULL);
    /* One live instance at a time. */
    CHECK(QySDKCreate(&second) == 0 && second == NULL);

    /* The flag reads back before init. */
    CHECK(QySDKIsSingleFreq(h) == 0);
    QySDKSetSingleFreq(h, 1);
    CHECK(QySDKIsSingleFreq(h) == 1);
    CHECK(QySDKStart(h) == 0); /* before init */
    CHECK(QySDKInit(h, w, hgt) == 1);
    CHECK(QySDKSetConfig(h, argv[2]) == 1);
    CHECK(QySDKSetConfig(h, NULL) == 1); /* keeps the directory */
    CHECK(QySDKStart(h) == 1);
    CHECK(QySDKGetPhaseImage(h, NULL, depth, amp, conf) == 0);

    for (call = 1; call <= 2; ++call) {
        for (i = 0; i < n; ++i)
            depth[i] = amp[i] = conf[i] = -1.0f;
        CHECK(QySDKGetPhaseImage(h, raw, depth, amp, conf) == 0);
        CHECK(untouched(depth, n) && untouched(amp, n) && untouched(conf, n));
    }
    CHECK(result_within_bound(h, raw, NULL, NULL, depth, amp, conf));
    /* The wall, where radial distance and Z agree within 0.3 %: Z within 1 %. */
    {
        int bad = 0;
        double sum = 0.0;
        int count = 0;
        for (y = hgt / 2 - 24; y < hgt / 2 + 24; ++y)
            for (x = w / 2 - 32; x < w / 2 + 32; ++x) {
                float z = depth[(size_t)y * (size_t)w + (size_t)x];
                sum += z;
                ++count;
                if (fabsf(z - wall) > 0.01f * wall)
                    ++bad;
            }
        printf("centre mean depth %.1f mm (wall %.1f mm), %d of %d pixels off by more than 1 %%\n",
               sum / count, wall, bad, count);
        CHECK(bad == 0);
        CHECK(amp[(size_t)(hgt / 2) * (size_t)w + (size_t)(w / 2)] > 0.0f);
    }
    /* Tagged feeding: each result names a frame already fed (at most two behind, fed back to
     * back), with the time it was fed with. */
    {
        QySDKFrameTag in, out;
        in.sequence = 0;
        in.timestamp = 0;
        CHECK(QySDKGetPhaseImageTagged(NULL, raw, &in, &out, depth, amp, conf) == 0);
        in.sequence = 99;
        in.timestamp = 8999;
        for (call = 0; call < 4; ++call) {
            ++in.sequence;
            ++in.timestamp;
            out.sequence = out.timestamp = 0;
            CHECK(result_within_bound(h, raw, &in, &out, depth, amp, conf));
            CHECK(out.sequence <= in.sequence);
            if (out.sequence >= 100)
                CHECK(out.timestamp == out.sequence - 100 + 9000);
        }
        CHECK(out.sequence >= 101);
    }

    /* Auto exposure: off with the default file, a proposal once frames were corrected with it
     * on, none again (at once) after switching it off. */
    CHECK(QySDKGetAutoExposure(h) == 0);
    CHECK(QySDKGetAEIntTime(h, ae, 6) == 0);
    CHECK(QySDKSetAutoExposure(h, 1) == 1);
    CHECK(QySDKGetAutoExposure(h) == 1);
    for (call = 0; call < 3; ++call)
        CHECK(result_within_bound(h, raw, NULL, NULL, depth, amp, conf));
    CHECK(QySDKGetAEIntTime(h, NULL, 6) == 0);
    CHECK(QySDKGetAEIntTime(h, ae, 0) == 0);
    CHECK(QySDKGetAEIntTime(h, ae, 6) == 1);
    CHECK(QySDKSetAutoExposure(h, 0) == 1);
    CHECK(QySDKGetAutoExposure(h) == 0);
    CHECK(QySDKGetAEIntTime(h, ae, 6) == 0);

    QySDKDestroy(&h);
    CHECK(h == NULL);
    QySDKDestroy(&h);
    CHECK(h == NULL);
    free(raw);
    free(depth);
    free(amp);
    free(conf);
    if (failures == 0)
        printf("qy4c end to end: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
