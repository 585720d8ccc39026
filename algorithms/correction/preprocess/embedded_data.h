// The 116-byte embedded-data record the QYF7391 writes with every sub-image, and its decoding
// into the frame state (frequencies, integration times, temperatures, read-out window, mirror,
// phase mode, frame number). Multi-byte fields are little-endian; bit fields count from the
// least significant bit (the layout of every little-endian target of this library).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/glb_types.h"

namespace NAMESPACE_CORR {

constexpr uint32_t kEbdRecordBytes = 116;

#pragma pack(push, 1)
struct EMBEDDED_DATA_t {
    struct {
        uint32_t dummy1 : 8;
        uint32_t Pll_locked : 1;
        uint32_t Dll_locked : 1;
        uint32_t Dll_locked_fake : 1;
        uint32_t Dll_clksel : 1;
        uint32_t Dll_lckref : 1;
        uint32_t pll_prediv : 2;
        uint32_t dummy2 : 1;
        uint32_t pll_fbdiv : 7;
        uint32_t dummy3 : 1;
        uint32_t ckcont : 1;
        uint32_t lane_mode : 1;
        uint32_t mipi_vid : 2;
        uint32_t mipi_raw : 2;
        uint32_t dummy4 : 2;
    } anaConfig;
    uint16_t depth_map_cnt;  // frame number
    uint16_t seq_cnt;
    uint16_t frame_cnt;
    uint16_t subframe_cnt;
    uint8_t phase_cnt;
    uint8_t seq_sel;
    uint8_t seq_schedule;
    uint8_t seq_num[2];
    struct {
        uint8_t seq_work_mode : 4;  // nonzero: no modulation frequency
        uint8_t frame_mode : 3;
        uint8_t seq_position : 1;
    } PhaseCtrl1;
    struct {
        uint8_t frame_int_en : 1;
        uint8_t frame_int_sel : 2;
        uint8_t dummy1 : 5;
    } SeqCtrl1;
    uint8_t seq_int_duty[2];  // integration time count, low byte first
    struct {
        uint8_t seq_mod_freq : 4;
        uint8_t seq_mode_freq_sel : 3;
        uint8_t dummy1 : 1;
    } SeqCtrl2;
    struct {
        uint8_t seq_phase : 5;
        uint8_t dummy2 : 3;
    } SeqCtrl3;
    struct {
        uint8_t big_packet_en : 1;
        uint8_t big_packet_cfg : 2;
        uint8_t dummy1 : 5;
    } SeqPacket;
    uint16_t burst_num;
    uint16_t x_start;  // read-out window first column
    uint8_t x_size;
    uint8_t x_step;    // column step
    uint16_t y_start;  // read-out window first row
    uint16_t y_size;
    uint8_t y_step;  // row step
    struct {
        uint8_t v_mirror : 1;
        uint8_t h_mirror : 1;
        uint8_t dummy1 : 6;
    } MirrorConfig;
    struct {
        uint16_t tsensor_data : 12;  // raw sensor temperature code
        uint16_t tsensor_en : 1;
        uint16_t tsenso_oc_dis : 1;
        uint16_t dummy1 : 2;
    } TsensorData;
    uint16_t tsensor_oc_data;
    struct {
        uint8_t mixdrv_dc : 5;
        uint8_t out_mode : 3;
    } MIXDRV_OUTMODE;
    uint8_t led_drv_dc;
    uint8_t SW_ID_LSBs[8];
    uint8_t rx_rpt_prt0;
    uint8_t rx_rpt_prt1;
    uint8_t SPI_RX_BUFFER[64];  // read back from the laser driver; [32..35] are decoded
};
#pragma pack(pop)

static_assert(sizeof(EMBEDDED_DATA_t) == kEbdRecordBytes, "embedded record is 116 bytes");
static_assert(offsetof(EMBEDDED_DATA_t, depth_map_cnt) == 4, "depth_map_cnt");
static_assert(offsetof(EMBEDDED_DATA_t, phase_cnt) == 12, "phase_cnt");
static_assert(offsetof(EMBEDDED_DATA_t, seq_num) == 15, "seq_num");
static_assert(offsetof(EMBEDDED_DATA_t, PhaseCtrl1) == 17, "PhaseCtrl1");
static_assert(offsetof(EMBEDDED_DATA_t, seq_int_duty) == 19, "seq_int_duty");
static_assert(offsetof(EMBEDDED_DATA_t, SeqCtrl2) == 21, "SeqCtrl2");
static_assert(offsetof(EMBEDDED_DATA_t, SeqPacket) == 23, "SeqPacket");
static_assert(offsetof(EMBEDDED_DATA_t, burst_num) == 24, "burst_num");
static_assert(offsetof(EMBEDDED_DATA_t, x_start) == 26, "x_start");
static_assert(offsetof(EMBEDDED_DATA_t, x_step) == 29, "x_step");
static_assert(offsetof(EMBEDDED_DATA_t, y_start) == 30, "y_start");
static_assert(offsetof(EMBEDDED_DATA_t, y_step) == 34, "y_step");
static_assert(offsetof(EMBEDDED_DATA_t, MirrorConfig) == 35, "MirrorConfig");
static_assert(offsetof(EMBEDDED_DATA_t, TsensorData) == 36, "TsensorData");
static_assert(offsetof(EMBEDDED_DATA_t, MIXDRV_OUTMODE) == 40, "MIXDRV_OUTMODE");
static_assert(offsetof(EMBEDDED_DATA_t, SW_ID_LSBs) == 42, "SW_ID_LSBs");
static_assert(offsetof(EMBEDDED_DATA_t, rx_rpt_prt0) == 50, "rx_rpt_prt0");
static_assert(offsetof(EMBEDDED_DATA_t, SPI_RX_BUFFER) == 52, "SPI_RX_BUFFER");

// Reads one record from an embedded-data block of uiEbdBytes bytes. Never reads past the block:
// bytes the block does not hold read as 0. For CORR_ADDINFO_AFTER_IMG the block holds one 16-bit
// sample per record byte (the low 8 bits count); with byte swapping on, every sample of the
// block is first byte-swapped and shifted right in place.
void PRE_GetThisEbdStruct_7391(char* pcEbd, uint32_t uiEbdBytes, CORR_EBD_TYPE eIsHasEbd,
                               uint8_t ucEnableDataSwapHighLowBits, uint8_t ucDataRightShiftBits,
                               EMBEDDED_DATA_t* pstRecord);

// Base frequency in MHz; a record that gives 0 means 960.
int32_t PRE_GetMaxFreqFromEbd(const EMBEDDED_DATA_t& stRecord);
// Nominal modulation frequency in MHz for base frequency iMaxFreq; 0 when there is none.
float PRE_GetModFreqFromEbd(const EMBEDDED_DATA_t& stRecord, int32_t iMaxFreq);
// Integration time in µs for base frequency iMaxFreq (> 0), saturated to 65535.
uint16_t PRE_GetIntTimeFromEbd(const EMBEDDED_DATA_t& stRecord, int32_t iMaxFreq);
// Laser-driver temperature in °C by driver chip.
float PRE_GetDriverTemperature(const EMBEDDED_DATA_t& stRecord, T_DRIVER_TYPE eTDriverType);

// Decodes the frame's records into the fixed variables (QYF7391 with embedded data only).
void PRE_ParseEbdsInfo_7391(GLB_FIXVAR* pstGlbFixVars);

}  // namespace NAMESPACE_CORR
