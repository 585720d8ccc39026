#include "pp_algo.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "cali_algo.h"
#include "log_wrapper.h"
#include "pipeline_sync.h"

namespace QySdk {

namespace {

uint16_t ToMM(uint16_t v, float unit) {
    const float mm = static_cast<float>(v) * unit;
    if (!(mm > 0.0f))  // negative, zero or NaN
        return 0;
    if (mm >= 65535.0f)
        return 65535;
    return static_cast<uint16_t>(mm);
}

}  // namespace

PpAlgo& PpAlgo::GetInstance() {
    // Outlived by what its destructor and its configuration use.
    Logger::GetInstance();
    CaliAlgo::GetInstance();
    static PpAlgo instance;
    return instance;
}

PpAlgo::PpAlgo() = default;

PpAlgo::~PpAlgo() {
    lib_->release(&m_ppAlgoSettings, 0);
    QY_LOGI("~PpAlgo success");
}

void PpAlgo::ReleaseLibraryHandle() {
    lib_->release(&m_ppAlgoSettings, 0);
    m_isInit = false;
}

void PpAlgo::SetLibrary(const PpLibrary& lib) {
    lib_->release(&m_ppAlgoSettings, 0);
    m_isInit = false;
    lib_ = &lib;
}

// One plain loop on the worker's own thread: a VGA frame is a fraction of a millisecond of
// work, less than starting a thread team costs, and a team that cannot get its threads (a
// process or memory limit) would end the process from inside the OpenMP runtime.
void PpAlgo::ConvertDepthToMM(uint16_t* depth, size_t count, float unitMM) {
    // A unit of exactly 1 mm maps every sample to itself (0 stays 0, 65535 saturates to 65535).
    if (unitMM == 1.0f)
        return;
    // Eight samples per step: the same single-precision product as ToMM, then the same rule
    // (positive products truncated and capped at 65535, anything else 0), so the same bits.
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 unit = _mm_set1_ps(unitMM);
    const __m128 zeroF = _mm_setzero_ps();
    const __m128 cap = _mm_set1_ps(65535.0f);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    auto half = [&](__m128i v32) {
        const __m128 mm = _mm_mul_ps(_mm_cvtepi32_ps(v32), unit);
        // min_ps gives the cap for a NaN product; the mask (false for NaN) clears it.
        const __m128i t = _mm_cvttps_epi32(_mm_min_ps(mm, cap));
        return _mm_and_si128(t, _mm_castps_si128(_mm_cmpgt_ps(mm, zeroF)));
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depth + i));
        const __m128i lo = half(_mm_unpacklo_epi16(v, zero));
        const __m128i hi = half(_mm_unpackhi_epi16(v, zero));
        // 0 ... 65535 packed to 16 bits through the signed saturating pack, offset and back.
        const __m128i packed =
            _mm_packs_epi32(_mm_sub_epi32(lo, bias32), _mm_sub_epi32(hi, bias32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(depth + i), _mm_xor_si128(packed, bias16));
    }
#elif defined(__ARM_NEON)
    const float32x4_t cap = vdupq_n_f32(65535.0f);
    const float32x4_t zeroF = vdupq_n_f32(0.0f);
    auto half = [&](uint16x4_t v) {
        const float32x4_t mm = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(v)), unitMM);
        // Truncation saturates negatives to 0; the mask (false for NaN) clears what is not
        // a positive product.
        const uint32x4_t t = vcvtq_u32_f32(vminq_f32(mm, cap));
        return vmovn_u32(vandq_u32(t, vcgtq_f32(mm, zeroF)));
    };
    for (; i + 8 <= count; i += 8) {
        const uint16x8_t v = vld1q_u16(depth + i);
        vst1q_u16(depth + i, vcombine_u16(half(vget_low_u16(v)), half(vget_high_u16(v))));
    }
#endif
    for (; i < count; ++i)
        depth[i] = ToMM(depth[i], unitMM);
}

Status PpAlgo::ConfigParams(TofConfig sensorCfg, AlgoCfgParams algCfg) {
    char version[64] = {};
    lib_->getVersion(version);
    QY_LOGI("Using PostProc Algorithm Library version {}", version);
    if (ConfigInitalParams(sensorCfg, algCfg) != STATUS_OK)
        return STATUS_GENERIC_ERROR;
    tofCfg_ = sensorCfg;
    if (algCfg.usePostProcParams != 0) {
        QY_LOGD("PpAlgo configure dynamic parameters, isStreaming {}", isStreaming_);
        if (isStreaming_) {
            if (std::memcmp(&currAlgCfg_.ppParams, &algCfg.ppParams, sizeof(AlgoPostParams)) != 0) {
                QY_LOGI("need to update PpAlgo parameters");
                currAlgCfg_ = algCfg;
                m_updateAlgCfg.store(true, std::memory_order_release);
            } else {
                QY_LOGI("No need to update PpAlgo parameters");
                m_updateAlgCfg.store(false, std::memory_order_release);
            }
        } else {
            if (ConfigDynamicParams(algCfg) != STATUS_OK) {
                QY_LOGE("update ppalgo algorithn dynamic parameter failed");
                return STATUS_GENERIC_ERROR;
            }
            currAlgCfg_ = algCfg;
            QY_LOGI("PpAlgo ConfigDynamicParams success");
        }
    }
    QY_LOGD("PpAlgo ConfigParams finish!!");
    return STATUS_OK;
}

Status PpAlgo::ConfigInitalParams(TofConfig sensorCfg, AlgoCfgParams /*algCfg*/) {
    uint16_t W = 0;
    uint16_t H = 0;
    const uint16_t a = CaliAlgo::GetInstance().CalcSinglePhaseResolution(
        sensorCfg.roi, sensorCfg.binningMode, W, H);
    m_StartX = sensorCfg.roi.xStart;
    m_StartY = sensorCfg.roi.yStart;
    m_Width = W;
    m_Height = static_cast<uint16_t>(H - a);
    lib_->release(&m_ppAlgoSettings, 0);
    uint32_t succ = 0;
    m_ppAlgoSettings = lib_->init(&succ, m_Width, m_Height, 0, 0);
    m_isInit = true;
    QY_LOGI("PostProc algorithm initialization done, succ flag = {}", succ);
    return succ != 0 ? STATUS_GENERIC_ERROR : STATUS_OK;
}

Status PpAlgo::ConfigDynamicParams(AlgoCfgParams algCfg) {
    const AlgoPostParams& p = algCfg.ppParams;
    PP_DYNPARA d{};
    // The region is in corrected-image coordinates: the whole image from (0, 0). The sensor
    // window's start (m_StartX, m_StartY) is where the image sits on the sensor, not in itself.
    d.sXL = 0;
    d.sYT = 0;
    d.sXR = static_cast<int16_t>(m_Width - 1);
    d.sYB = static_cast<int16_t>(m_Height - 1);
    d.ucEnableOutPointCloud = static_cast<uint8_t>(p.bOutPC_PP);
    d.eTDenoiseLvl_Depth = static_cast<PP_DENOISE_LEVEL>(p.eTDenoiseLvl_Depth);
    d.eSDenoiseLvl_Depth = static_cast<PP_DENOISE_LEVEL>(p.eSDenoiseLvl_Depth);
    d.eTDenoiseMethod_Depth = static_cast<PP_TDENOISE_METHOD>(p.eTDenoiseMethod_Depth);
    d.eSDenoiseMethod_Depth = static_cast<PP_SDENOISE_METHOD>(p.eSDenoiseMethod_Depth);
    d.eTDenoiseLvl_Gray = static_cast<PP_DENOISE_LEVEL>(p.eTDenoiseLvl_Gray);
    d.eSDenoiseLvl_Gray = static_cast<PP_DENOISE_LEVEL>(p.eSDenoiseLvl_Gray);
    d.eTDenoiseMethod_Gray = static_cast<PP_TDENOISE_METHOD>(p.eTDenoiseMethod_Gray);
    d.eSDenoiseMethod_Gray = static_cast<PP_SDENOISE_METHOD>(p.eSDenoiseMethod_Gray);
    d.eRDOLvl = static_cast<PP_DENOISE_LEVEL>(p.eRDOLvl);
    d.ucEnableDeFlyPixelStyle = static_cast<uint8_t>(p.bDeFlyPixelStyle);
    d.ucEnableDeHoles = static_cast<uint8_t>(p.bDeHoles);
    d.ucThRepairLowConfidence = static_cast<uint8_t>(p.bThRepairLowConfidence);
    d.ucEnableAntiALI = static_cast<uint8_t>(p.bAntiALI_PP);
    d.ucEnableAntiMCI = static_cast<uint8_t>(p.bAntiMCI);
    d.usValidDistMinMM = static_cast<uint16_t>(p.usValidDistMinMM);
    d.usValidDistMaxMM = static_cast<uint16_t>(p.usValidDistMaxMM);
    uint32_t succ = 0;
    uint32_t abn = 0;
    lib_->setDynamicConfig(m_ppAlgoSettings, &d, m_Width, m_Height, &succ, &abn, 0);
    QY_LOGI(
        "post proc algorithm dynamic parameter configuration done, succ flag = {}, abnormal "
        "flag = {}",
        succ, abn);
    return succ != 0 ? STATUS_GENERIC_ERROR : STATUS_OK;
}

Status PpAlgo::ProcPpAlgo(Pipeline& pipeline) {
    if (m_updateAlgCfg.exchange(false, std::memory_order_acq_rel)) {
        if (ConfigDynamicParams(currAlgCfg_) != STATUS_OK)
            QY_LOGW("update ProcPpAlgo algorithm dynamic parameter failed");
    }
    ImageBufferManager& mgr = pipeline.pools;
    PipelineCounters& counters = pipeline.counters;
    ImageBufferPtr in;
    if (mgr.PpGetInBufs(in) != STATUS_OK)
        return STATUS_UNAVAILABLE;
    ImageBufferPtr out;
    if (mgr.PpGetOutBufs(BUFFER_WRITE, out) != STATUS_OK)
        return STATUS_UNAVAILABLE;

    const uint32_t W = m_Width;
    const uint32_t H = m_Height;
    const size_t pixels = size_t{W} * H;
    // The depth parameters of this very frame: the trailer the correction stage wrote behind its
    // depth samples (the shared store may already hold a newer frame's).
    OutputImage& depthSlot = in->buf[IMAGE_SLOT_DEPTH];
    DepthParam dp{};
    const bool trailerFits = depthSlot.data != nullptr && pixels * 2 + sizeof(dp) <= depthSlot.size;
    if (trailerFits)
        std::memcpy(&dp, depthSlot.data + pixels * 2, sizeof(dp));
    if (!trailerFits || !std::isfinite(dp.unitOfDepth) || !(dp.unitOfDepth > 0.0f)) {
        in->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
        const uint64_t n = counters.trailerDrops.fetch_add(1) + 1;
        QY_LOGW("frame {} dropped: depth unit {} is not a positive number ({} so far)", in->seqId,
                dp.unitOfDepth, n);
        return STATUS_UNAVAILABLE;
    }

    PP_IMG images[7] = {};
    PP_DATAS datas{};
    struct Desc {
        PP_IMG** link;
        OUT_IMAGE_NAME name;
        uint8_t* buffer;
        OUT_IMAGE_DATA_TYPE type;
    };
    const Desc desc[7] = {
        {&datas.pstDepth, OIMG_NAME_DEPTH, in->buf[IMAGE_SLOT_DEPTH].data, OIMG_DTYPE_UINT16},
        {&datas.pstGray, OIMG_NAME_GRAY, in->buf[IMAGE_SLOT_GRAY].data, OIMG_DTYPE_UINT16},
        {&datas.pstBg[0], OIMG_NAME_BG, in->buf[IMAGE_SLOT_BG].data, OIMG_DTYPE_UINT16},
        {&datas.pstAmp, OIMG_NAME_AMP, in->buf[IMAGE_SLOT_AMP].data, OIMG_DTYPE_UINT16},
        {&datas.pstConfidence, OIMG_NAME_CONFIDENCE, out->buf[IMAGE_SLOT_CONFIDENCE].data,
         OIMG_DTYPE_UINT8},
        {&datas.pstFlag, OIMG_NAME_FLAG, in->buf[IMAGE_SLOT_FLAG].data, OIMG_DTYPE_UINT8},
        {&datas.pstPointCloud, OIMG_NAME_POINTCLOUD, out->buf[IMAGE_SLOT_POINT].data,
         OIMG_DTYPE_PC32F},
    };
    for (int bit = 0; bit < 7; ++bit) {
        if ((enalbePpFmtFlag & (1u << bit)) == 0)
            continue;
        PP_IMG& img = images[bit];
        img.eName = desc[bit].name;
        img.pcBuffer = reinterpret_cast<char*>(desc[bit].buffer);
        img.usWidth = static_cast<uint16_t>(W);
        img.usHeight = static_cast<uint16_t>(H);
        img.eInDataType = desc[bit].type;
        img.eOutDataType = desc[bit].type;
        if (bit == 0) {
            PP_DEPTH_INFO& info = img.stInfo.stDepthInfo;
            info.eInDepthValueType = static_cast<DEPTH_VALUE_TYPE>(dp.outDepthValueType);
            info.eOutDepthValueType = DEPTH_VALUE_XYZ;
            info.fUnitOfDepthMM = dp.unitOfDepth;
            std::memcpy(info.fModFreqMHZ, dp.modFreqMHZ, sizeof(info.fModFreqMHZ));
            std::memcpy(info.fLensParas, dp.lensParam, sizeof(info.fLensParas));
        }
        *desc[bit].link = &img;
    }
    QY_LOGI("Run qytppRunPostProcess, enalbePpFmtFlag:0x{:02x}, bufId:{}, seqId:{}, depthId:{}",
            enalbePpFmtFlag, in->bufId, in->seqId, in->depthId);
    const auto t0 = std::chrono::steady_clock::now();
    uint32_t succ = 0;
    uint32_t abn = 0;
    std::exception_ptr thrown;
    // The library reports through its words; should anything escape it anyway, the frame is
    // dropped like one with a failure word (its images are already partly processed in place)
    // and the exception goes on to the worker, which counts it and stops a stream that throws
    // on every frame.
    try {
        lib_->run(m_ppAlgoSettings, &datas, &succ, &abn, 0);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (succ != 0 || thrown) {
        QY_LOGW("runSuccFlag:0x{:x},runAbnormalFlag:0x{:x}", succ, abn);
        // Its images were already processed in place; running it again would work on them a
        // second time, so the frame is dropped.
        in->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
        if (thrown)
            std::rethrow_exception(thrown);
        const uint64_t n = counters.ppFailures.fetch_add(1) + 1;
        QY_LOGW("frame {} dropped: post-processing failed ({} so far)", in->seqId, n);
        return STATUS_GENERIC_ERROR;
    }
    if ((abn & PP_ARITH_ABNORMAL_STEP_PASS_THROUGH) != 0) {
        const uint64_t n = counters.ppPassThrough.fetch_add(1) + 1;
        QY_LOGW("frame {} delivered with a post-processing step passed through ({} so far)",
                in->seqId, n);
    }
    const auto t1 = std::chrono::steady_clock::now();
    QY_LOGI("---------- qytppRunPostProcess cost:{}ms",
            std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count());

    if ((enalbePpFmtFlag & 1u) != 0) {
        const PP_IMG& depth = images[0];
        const PP_DEPTH_INFO& info = depth.stInfo.stDepthInfo;
        const size_t n = size_t{depth.usWidth} * depth.usHeight;
        if (n * 2 + sizeof(DepthParam) <= depthSlot.size) {
            ConvertDepthToMM(reinterpret_cast<uint16_t*>(depthSlot.data), n, info.fUnitOfDepthMM);
            DepthParam after = dp;
            std::memcpy(after.modFreqMHZ, info.fModFreqMHZ, sizeof(after.modFreqMHZ));
            after.outDepthValueType = info.eOutDepthValueType;
            after.unitOfDepth = info.fUnitOfDepthMM;
            std::memcpy(after.lensParam, info.fLensParas, sizeof(after.lensParam));
            after.reserved = 0;
            std::memcpy(depthSlot.data + n * 2, &after, sizeof(after));
        }
    }
    out->bufId = in->bufId;
    out->seqId = in->seqId;
    out->depthId = in->depthId;
    out->tag = in->tag;
    auto copySlot = [&](int slot, const uint8_t* from, uint32_t fromSize) {
        const uint32_t bytes = out->buf[slot].size < fromSize ? out->buf[slot].size : fromSize;
        if (from != nullptr && bytes > 0 && from != out->buf[slot].data)
            std::memcpy(out->buf[slot].data, from, bytes);
    };
    if ((enalbePpFmtFlag & (1u << 0)) != 0)
        copySlot(IMAGE_SLOT_DEPTH, in->buf[IMAGE_SLOT_DEPTH].data, in->buf[IMAGE_SLOT_DEPTH].size);
    if ((enalbePpFmtFlag & (1u << 1)) != 0)
        copySlot(IMAGE_SLOT_GRAY, in->buf[IMAGE_SLOT_GRAY].data, in->buf[IMAGE_SLOT_GRAY].size);
    if ((enalbePpFmtFlag & (1u << 2)) != 0)
        copySlot(IMAGE_SLOT_BG, in->buf[IMAGE_SLOT_BG].data, in->buf[IMAGE_SLOT_BG].size);
    copySlot(IMAGE_SLOT_AMP, in->buf[IMAGE_SLOT_AMP].data, in->buf[IMAGE_SLOT_AMP].size);
    copySlot(IMAGE_SLOT_FLAG, in->buf[IMAGE_SLOT_FLAG].data, in->buf[IMAGE_SLOT_FLAG].size);
    // Point cloud (bit 6) is written by the library straight into the output slot.
    out->bufUseSts.store(BUFFER_USE_STATE_FREE, std::memory_order_relaxed);
    out->bufDataSts.store(BUFFER_DATA_STATE_FULL, std::memory_order_release);
    in->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
    QY_LOGD("---------- pp copy cost:{}ms", std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - t1)
                                                .count());
    return STATUS_OK;
}

}  // namespace QySdk
