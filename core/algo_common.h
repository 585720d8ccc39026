// Orchestration object of one SDK handle: owns the sensor and algorithm configuration read at
// every start, the rule that gives the MIPI frames per depth map, and the handle's pipeline
// (pools, wake events, counters, depth-parameter store; pipeline_sync.h).
//
// It also runs the two workers: the correction worker moves frames from the input pool to the
// post-processing input pool (CaliAlgo::ProcCaliAlgo), the post-processing worker from there to
// the output pool (PpAlgo::ProcPpAlgo). Each step is handed the pipeline it works on.
//
// Threading: the configuration is read and written on the caller's thread only, while the
// workers are paused or not running; the stages work on their own copies. A worker with no work
// sleeps on its wake event (pipeline_sync.h) until the pool state it needs changes, at most
// 100 ms at a time. A pause request is acknowledged between two steps; the requester waits until
// every running worker is parked.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "algo_config.h"
#include "fileHelper.h"
#include "pipeline_sync.h"
#include "qy_types.h"

namespace QySdk {

// File names of the two configuration texts (INI syntax despite the extension).
constexpr const char* kCameraCfgFile = "ConfigCamera.json";
constexpr const char* kAlgoCfgFile = "ConfigAlgorithm.json";

// The two steps the workers run, as a table so that tests can install doubles. Each step works
// on the pipeline of the handle whose worker runs it.
struct StageSteps {
    Status (*correction)(Pipeline& pipeline);
    Status (*postProcess)(Pipeline& pipeline);
};
// CaliAlgo::ProcCaliAlgo and PpAlgo::ProcPpAlgo of the stage drivers.
const StageSteps& linkedStageSteps();

class algoCommon {
public:
    // Longest sleep of an idle worker: covers a wake-up lost in any way.
    static constexpr std::chrono::milliseconds kSafetyWake{100};
    // A step that throws loses its frame (logged, counted); this many in a row from one stage,
    // under half a second at 23 fps, stop both workers and set the pipeline's fault, so the
    // caller is told instead of feeding frames that are all lost.
    static constexpr int kMaxConsecutiveExceptions = 10;

    // The destructor joins the workers before the pipeline they use goes. Workers still running
    // when the process exits (a handle never destroyed) are stopped before the stage drivers
    // and the logger are destroyed.
    algoCommon();
    ~algoCommon();
    algoCommon(const algoCommon&) = delete;
    algoCommon& operator=(const algoCommon&) = delete;

    // Starts both workers unless they run; STATUS_OK. STATUS_GENERIC_ERROR, with no worker left
    // running, when a thread cannot be started.
    Status startAlg();
    // Stops and joins the workers (one that stopped itself after a fault too). Keeps the
    // configuration and the pipeline, so a later start works again. Never joins the calling
    // thread (a worker that ends up here, through an exit handler, is detached instead).
    void clear();
    // Parks both workers between two steps (returns once every running worker is parked), and
    // lets them go again.
    void PauseWorkers();
    void ResumeWorkers();
    bool WorkersRunning() const { return isStartAlgo_; }

    uint32_t setCaliData(const uint8_t* data, uint32_t size);

    // Replaces the worker steps (tests); only while no worker runs.
    void SetStageSteps(const StageSteps& steps) { steps_ = &steps; }

    // The pipeline the workers of this object run on.
    Pipeline& GetPipeline() { return pipeline_; }
    const Pipeline& GetPipeline() const { return pipeline_; }

    // Loads the camera file, chooses the section of modeCfg and fills config_ from it, then
    // copies ROI, frame rate and binning from frameCfg. On any failure config_ keeps its earlier
    // contents: STATUS_UNAVAILABLE (file or section missing) or STATUS_INVALID_ARGUMENT (the
    // configuration directory does not fit config_.cfgFilePath).
    Status FillCameraParas(const AlgoParamsCfgByUser& algoUserCfg, const WorkModeConfig& modeCfg,
                           const FrameProfile& frameCfg);

    // The first section, in file order, whose "WorkMode" and "SubWorkMode" (missing reads as 0)
    // equal the request; STATUS_GENERIC_ERROR when none does.
    Status CheckWorkMode(fileHelper& iniFile, const WorkModeConfig& modeCfg,
                         std::string* sectionName);

    // Loads the algorithm file, fills algCfg_ (missing keys take their defaults), applies the
    // caller's overrides and records the configuration directory. STATUS_UNAVAILABLE when the
    // file is missing, STATUS_INVALID_ARGUMENT when the directory path does not fit; algCfg_ is
    // untouched in both cases.
    Status FillAlgoParas(const AlgoParamsCfgByUser& algoUserCfg);

    // MIPI frames that make up one depth map; 0 for combinations the SDK does not process.
    uint32_t CalcFrameNumPerDepth(uint32_t workMode, uint32_t subworkmode) const;

    TofConfig config_;
    AlgoCfgParams algCfg_;

private:
    friend class RunningWorkers;
    enum class Worker { Correction, PostProc };
    void WorkerLoop(Worker w);
    void WorkerSteps(Worker w);
    // Sets the pipeline's fault (the last exception of the stage named when `failures` > 0) and
    // ends both workers' loops.
    void StopForFault(bool corr, int failures) noexcept;
    bool HasWork(Worker w) const;
    // Runs one step behind the exception barrier; false when it threw (frame dropped, counted).
    bool RunStep(Worker w, Status (*step)(Pipeline&));
    void ParkForPause();
    // Stops and joins the workers (clear, and the exit hook of RunningWorkers).
    void StopWorkers();

    // Declared first: built before and destroyed after everything below, the workers included.
    Pipeline pipeline_;
    std::atomic<bool> needRunThread_{true};
    bool isStartAlgo_ = false;  // caller's thread only
    // The last exception each worker's step threw (one line); written by that worker only.
    std::string lastCorrException_;
    std::string lastPpException_;
    std::thread corrThread_;
    std::thread ppThread_;
    const StageSteps* steps_;

    std::mutex pauseMutex_;
    std::condition_variable pauseCv_;
    std::atomic<bool> pauseReq_{false};
    int activeWorkers_ = 0;  // guarded by pauseMutex_
    int parked_ = 0;         // guarded by pauseMutex_
};

// Debug dump of a sensor configuration.
void printSensorCfg(const TofConfig& config);

// Modulation frequency in MHz of one MIPI frame: 480 MHz divided by the frame's phase divider,
// truncated to whole MHz; 0 for a zero divider. freqIndex 0 picks the frame that carries the
// phase images of the sub work mode; any other value (0 ... 3) names the frame directly.
float GetModFreq(const TofConfig& config, uint32_t freqIndex);

}  // namespace QySdk
