/*
 * Runs the two-stage depth pipeline of a time-of-flight camera: it reads camera and algorithm
 * settings from sectioned key files through fileHelper into config_ and algCfg_, then drives a
 * correction worker and a post-processing worker over the shared buffer pools. Each worker waits
 * on its own wake event, runs its stage function from StageSteps on the pipeline, then wakes the
 * next stage (correction wakes post-processing, post-processing wakes the result waiters).
 * startAlg launches the workers and lists the handle in RunningWorkers, and clear, also called by
 * the destructor, stops and joins them through that list. PauseWorkers parks both workers until
 * ResumeWorkers, and repeated step exceptions or a failure outside a step stop the stream with a
 * recorded fault.
 */
#include "algo_common.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "cali_algo.h"
#include "log_wrapper.h"
#include "pp_algo.h"
#include "qyalgo/algo_barrier.h"

namespace QySdk {

namespace {

// Loads dir + "/" + name, then name alone in the working directory; with no directory only the
// working directory (a stray "/<name>" at the file-system root must not replace the files the
// camera writes there). Only a file that cannot be opened sends the search on: a malformed line
// ends the load of the file that holds it, the keys read before that line count and the rest
// take their defaults.
Status LoadCfgFile(fileHelper& ini, const std::string& dir, const char* name) {
    // With dir "cfg" the first try is "cfg/" followed by name, and the retry below uses name
    // alone; an empty dir makes the first try the working-directory name and skips the retry.
    std::string path = dir.empty() ? std::string(name) : dir + "/" + name;
    int32_t ret = ini.Load(path);
    if (ret == fileHelper::ERR_OPEN_FILE_FAILED && !dir.empty()) {
        QY_LOGI("try again {}", path);
        path = name;
        ret = ini.Load(path);
    }
    if (ret == fileHelper::ERR_OPEN_FILE_FAILED) {
        QY_LOGE("can't load {}", name);
        return STATUS_UNAVAILABLE;
    }
    // A read failure does not fall back to the working-directory copy, even when it came from the
    // first path.
    if (ret == fileHelper::ERR_READ_FILE_FAILED) {
        // Not a shorter file: its missing keys would silently take their defaults.
        QY_LOGE("can't read {} to its end", path);
        return STATUS_UNAVAILABLE;
    }
    // Any other non-OK code counts as a malformed line: the keys parsed before it stay in ini and
    // the load still succeeds, so callers read defaults for the rest.
    if (ret != fileHelper::RET_OK) {
        QY_LOGW("load {} stopped at a malformed line ({}): {}", path, ret, ini.GetErrMsg());
        return STATUS_OK;
    }
    QY_LOGI("load {} success", path);
    return STATUS_OK;
}

// The caller's configuration directory, or an error when it does not fit the record.
bool CfgDirFits(const AlgoParamsCfgByUser& algoUserCfg, std::string* dir) {
    *dir = algoUserCfg.cfgFilePath != nullptr ? algoUserCfg.cfgFilePath : "";
    // One byte must stay free for the terminator, since FillAlgoParas copies dir with its
    // terminator into config_.cfgFilePath; a null cfgFilePath gives an empty dir, which loads from
    // the working directory only.
    if (dir->size() >= static_cast<size_t>(kCfgPathLen)) {
        QY_LOGE("config file path is too long ({} characters, at most {}): {}", dir->size(),
                kCfgPathLen - 1, *dir);
        return false;
    }
    return true;
}

}  // namespace

// Built once on first call; the capture-less lambdas become plain function pointers that forward
// the pipeline to the correction and post-processing singletons. Each algoCommon starts with
// steps_ pointing here.
const StageSteps& linkedStageSteps() {
    static const StageSteps steps{
        [](Pipeline& p) { return CaliAlgo::GetInstance().ProcCaliAlgo(p); },
        [](Pipeline& p) { return PpAlgo::GetInstance().ProcPpAlgo(p); }};
    return steps;
}

// The orchestration objects whose workers run. A handle the program never destroyed still has
// running workers when the process exits; they call the stage drivers and the logger, which are
// destroyed at exit. The list is never destroyed; an exit handler, registered after those objects
// were built (so run before they go), stops and joins every worker still listed. Every stop goes
// through the list's lock, so a handle's own clear() and the exit handler never stop the same
// workers at once. It holds no pipeline data: only which workers to stop.
class RunningWorkers {
public:
    // Touching the logger and both stage singletons first completes their construction before
    // atexit is called below, so by the C++ exit order StopAllAtExit runs before any of them is
    // destroyed.
    static RunningWorkers& List() {
        Logger::GetInstance();
        CaliAlgo::GetInstance();
        PpAlgo::GetInstance();
        static RunningWorkers* list = [] {
            auto* l = new RunningWorkers();
            // Published before the handler is registered, so StopAllAtExit always finds a non-null
            // list.
            instance_.store(l, std::memory_order_release);
            std::atexit(&RunningWorkers::StopAllAtExit);
            return l;
        }();
        return *list;
    }

    // The list when one exists (a worker was ever started); null otherwise. Touches no other
    // object, so it is safe at any time, during exit too.
    static RunningWorkers* Existing() { return instance_.load(std::memory_order_acquire); }

    // startAlg calls this only while isStartAlgo_ is false, so a handle is listed at most once per
    // run.
    void Add(algoCommon* c) {
        std::lock_guard<std::mutex> lock(mutex_);
        running_.push_back(c);
    }

    // Unlists c and stops its workers, under the lock.
    void Stop(algoCommon* c) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Erase-remove unlists every copy of c; a handle that is not listed is simply stopped.
        // Holding mutex_ across StopWorkers keeps the exit handler from stopping the same workers
        // at that moment.
        running_.erase(std::remove(running_.begin(), running_.end(), c), running_.end());
        c->StopWorkers();
    }

private:
    RunningWorkers() = default;

    // Stops every handle still listed, in the order they were added, then empties the list so no
    // handle is stopped twice.
    static void StopAllAtExit() {
        RunningWorkers* l = Existing();
        std::lock_guard<std::mutex> lock(l->mutex_);
        for (algoCommon* c : l->running_)
            c->StopWorkers();
        l->running_.clear();
    }

    // Set once by List and read without the lock by Existing, which clear() and the exit handler
    // use.
    static std::atomic<RunningWorkers*> instance_;
    std::mutex mutex_;
    std::vector<algoCommon*> running_;  // guarded by mutex_
};

std::atomic<RunningWorkers*> RunningWorkers::instance_{nullptr};

algoCommon::algoCommon() : config_{}, algCfg_{}, steps_(&linkedStageSteps()) {}

// clear unlists this handle before its memory goes, so the exit handler never reaches workers of a
// destroyed object.
algoCommon::~algoCommon() {
    clear();
}

uint32_t algoCommon::setCaliData(const uint8_t* data, uint32_t size) {
    return CaliAlgo::GetInstance().setCaliData(data, size);
}

Status algoCommon::startAlg() {
    QY_LOGI("open thread pool");
    printSensorCfg(config_);
    // printSensorCfg runs on every call; only the first call since the last stop starts workers,
    // later ones just set needRunThread_ again and return STATUS_OK.
    if (!isStartAlgo_) {
        // Listed before any thread exists, so an exit during start-up still finds and stops the
        // workers.
        RunningWorkers::List().Add(this);
        // Set before the threads start, so each worker's loop condition is already true on its
        // first check.
        needRunThread_.store(true, std::memory_order_release);
        {
            // Counted before the threads exist, so a pause right after the start waits for both.
            std::lock_guard<std::mutex> lock(pauseMutex_);
            activeWorkers_ += 2;
        }
        try {
            // Both workers capture this, so the object must outlive them; the destructor's clear()
            // joins them first.
            corrThread_ = std::thread([this] { WorkerLoop(Worker::Correction); });
            ppThread_ = std::thread([this] { WorkerLoop(Worker::PostProc); });
        } catch (const std::exception& e) {
            // No thread to be had (a process or memory limit): nothing half-started stays.
            QY_LOGE("cannot start the workers: {}", e.what());
            {
                std::lock_guard<std::mutex> lock(pauseMutex_);
                // If the correction thread started and the post-processing one threw, only the
                // missing thread is uncounted, since the running worker lowers its own count when
                // clear() stops it; if neither started, both counts go.
                activeWorkers_ -= corrThread_.joinable() ? 1 : 2;
            }
            isStartAlgo_ = true;  // so that clear() stops and joins the one that started
            clear();
            return STATUS_GENERIC_ERROR;
        }
        isStartAlgo_ = true;
    }
    needRunThread_.store(true, std::memory_order_release);
    return STATUS_OK;
}

void algoCommon::clear() {
    if (RunningWorkers* list = RunningWorkers::Existing())
        list->Stop(this);
    else
        StopWorkers();  // no worker was ever started in this process
}

void algoCommon::StopWorkers() {
    // Clearing needRunThread_ first means every loop check, wait predicate and parked worker sees
    // the stop before the wakes below.
    needRunThread_.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        // Written under pauseMutex_ so a worker between checking its predicate and sleeping in
        // ParkForPause cannot miss both the change and the notify.
        pauseReq_.store(false, std::memory_order_release);
    }
    pauseCv_.notify_all();
    // Wakes workers sleeping in WaitChange so they re-check needRunThread_ without waiting out the
    // safety timeout.
    pipeline_.events.NotifyAll();
    // A worker never joins itself: one that reaches this through an exit handler (a library
    // that called exit on it) is detached, the process is ending anyway.
    for (std::thread* t : {&corrThread_, &ppThread_}) {
        if (!t->joinable())
            continue;
        if (t->get_id() == std::this_thread::get_id())
            t->detach();
        else
            t->join();
    }
    // Reset so a later startAlg starts fresh workers; the log line appears only when a run was
    // actually stopped.
    if (isStartAlgo_) {
        isStartAlgo_ = false;
        QY_LOGI("algoCommon clear success");
    }
}

// Blocks until every active worker has parked. It returns at once when no worker runs (0 parked
// equals 0 active), and a worker that ends while the pauser waits lowers activeWorkers_ and
// notifies, so the wait never depends on that worker parking.
void algoCommon::PauseWorkers() {
    std::unique_lock<std::mutex> lock(pauseMutex_);
    pauseReq_.store(true, std::memory_order_release);
    // Wakes workers sleeping on their events so they see pauseReq_ and park instead of waiting out
    // kSafetyWake.
    pipeline_.events.correction.Notify();
    pipeline_.events.postProc.Notify();
    pauseCv_.wait(lock, [&] { return parked_ == activeWorkers_; });
}

void algoCommon::ResumeWorkers() {
    {
        std::lock_guard<std::mutex> lock(pauseMutex_);
        // Cleared under the lock for the same reason as in StopWorkers: a parked worker must not
        // miss the notify.
        pauseReq_.store(false, std::memory_order_release);
    }
    pauseCv_.notify_all();
}

void algoCommon::ParkForPause() {
    std::unique_lock<std::mutex> lock(pauseMutex_);
    // Counted and announced before sleeping so PauseWorkers can see this worker as parked; a stop
    // also releases it, so StopWorkers can join it.
    ++parked_;
    pauseCv_.notify_all();
    pauseCv_.wait(lock, [&] {
        return !pauseReq_.load(std::memory_order_acquire) ||
               !needRunThread_.load(std::memory_order_acquire);
    });
    --parked_;
}

// Post-processing needs both a full input and an empty output buffer, so it reports no work while
// every output buffer is occupied, even with input waiting.
bool algoCommon::HasWork(Worker w) const {
    const ImageBufferManager& mgr = pipeline_.pools;
    if (w == Worker::Correction)
        return ImageBufferManager::AnyInState(mgr.InBufs(), BUFFER_DATA_STATE_FULL);
    return ImageBufferManager::AnyInState(mgr.PpInBufs(), BUFFER_DATA_STATE_FULL) &&
           ImageBufferManager::AnyInState(mgr.PpOutBufs(), BUFFER_DATA_STATE_EMPTY);
}

void algoCommon::WorkerSteps(Worker w) {
    const bool corr = w == Worker::Correction;
    QY_LOGI(corr ? "open thread: ProcCaliAlgo" : "open thread: ProcPpAlgo");
    PipelineEvents& events = pipeline_.events;
    WakeEvent& own = corr ? events.correction : events.postProc;
    WakeEvent& next = corr ? events.postProc : events.result;
    // The stage function comes from steps_, so the worker reaches the stage singletons only
    // through it.
    Status (*step)(Pipeline&) = corr ? steps_->correction : steps_->postProcess;
    int consecutiveExceptions = 0;
    while (needRunThread_.load(std::memory_order_acquire)) {
        if (pauseReq_.load(std::memory_order_acquire)) {
            ParkForPause();
            continue;
        }
        // The generation is read before HasWork, so a Notify arriving between the check and the
        // wait changes it and WaitChange returns at once; otherwise kSafetyWake bounds the sleep.
        const uint64_t seen = own.Generation();
        if (!HasWork(w)) {
            own.WaitChange(seen, kSafetyWake);
            continue;
        }
        // Compared after the step to tell whether this correction step lost a frame.
        const uint64_t lostBefore = pipeline_.counters.Lost();
        if (RunStep(w, step)) {
            consecutiveExceptions = 0;
        } else if (++consecutiveExceptions >= kMaxConsecutiveExceptions) {
            StopForFault(corr, consecutiveExceptions);
            break;
        }
        // Notified after failed steps too, so the next stage re-checks the pools.
        next.Notify();
        // A caller waiting for the frame this step lost stops waiting.
        if (corr && pipeline_.counters.Lost() != lostBefore)
            events.result.Notify();
    }
    {
        // Every normal exit from the loop, by stop or by fault, lowers the active count and wakes
        // a pending PauseWorkers, which would otherwise wait for a worker that will never park.
        std::lock_guard<std::mutex> lock(pauseMutex_);
        --activeWorkers_;
    }
    pauseCv_.notify_all();
}

void algoCommon::WorkerLoop(Worker w) {
    const bool corr = w == Worker::Correction;
    // Last resort: anything thrown outside a step (a wait that failed) ends this worker's loop
    // cleanly and stops the stream, never the process.
    const bool ok = NAMESPACE_ALGO::ALGO_Barrier(
        corr ? "correction worker" : "post-processing worker", NAMESPACE_ALGO::ALGO_VoidFailure{},
        [&] { WorkerSteps(w); }, [&](const char* line) { QY_LOGE("{}", line); });
    // A throw that escaped WorkerSteps skipped its decrement at the loop's end, so the fault stop
    // and the active-count decrement happen here instead.
    if (ok)
        return;
    // failures 0 selects the "worker failed" wording of the reason.
    StopForFault(corr, 0);
    std::lock_guard<std::mutex> lock(pauseMutex_);
    --activeWorkers_;
    pauseCv_.notify_all();
}

// Records why processing stopped, clears needRunThread_ and wakes every event; it does not join,
// since it runs on a worker thread. Example: corr with failures 5 gives "the correction stage
// failed on 5 frames in a row (<last logged exception line>); processing stopped".
void algoCommon::StopForFault(bool corr, int failures) noexcept {
    // Building the reason string can throw, and a noexcept function must not let that out, so the
    // text and Set run inside a barrier.
    NAMESPACE_ALGO::ALGO_Barrier(
        "stopping the stream", NAMESPACE_ALGO::ALGO_VoidFailure{},
        [&] {
            std::string reason = corr ? "the correction" : "the post-processing";
            reason += failures > 0
                          ? " stage failed on " + std::to_string(failures) + " frames in a row (" +
                                (corr ? lastCorrException_ : lastPpException_) + ")"
                          : " worker failed";
            reason += "; processing stopped";
            QY_LOGE("{}", reason);
            pipeline_.fault.Set(reason);
        },
        [&](const char* line) { QY_LOGE("{}", line); });
    // Runs outside the barrier, so it is reached even when building or setting the reason threw.
    pipeline_.fault.SetFallback();
    needRunThread_.store(false, std::memory_order_release);
    NAMESPACE_ALGO::ALGO_Barrier(
        "waking the pipeline", NAMESPACE_ALGO::ALGO_VoidFailure{},
        [&] { pipeline_.events.NotifyAll(); }, [](const char*) {});
}

// Returns true when the step returned without throwing; the step's Status is not checked here. On
// a throw it logs the line, keeps it for the fault reason, drops the frame and counts the
// exception.
bool algoCommon::RunStep(Worker w, Status (*step)(Pipeline&)) {
    const bool corr = w == Worker::Correction;
    // The frame this step takes: the oldest full buffer of the stage's input pool.
    ImageBufferManager& mgr = pipeline_.pools;
    ImageBufferPtr taken;
    if (corr)
        mgr.GetInBufsVector(BUFFER_READ, taken);
    else
        mgr.PpGetInBufs(taken);
    // seqId tells frames apart, so a buffer that holds a later frame after the throw is not
    // emptied; 0 when no frame was taken.
    const uint32_t takenSeq = taken ? taken->seqId : 0;
    const bool ok = NAMESPACE_ALGO::ALGO_Barrier(
        corr ? "correction worker" : "post-processing worker", NAMESPACE_ALGO::ALGO_VoidFailure{},
        [&] { step(pipeline_); },
        [&](const char* line) {
            QY_LOGE("{}", line);
            (corr ? lastCorrException_ : lastPpException_) = line;
        });
    if (ok)
        return true;
    // Dropped: a step that threw half-way must not be run on the same frame again (it may have
    // changed it in place, and would most likely throw again).
    if (taken && taken->seqId == takenSeq &&
        taken->bufDataSts.load(std::memory_order_acquire) == BUFFER_DATA_STATE_FULL)
        taken->bufDataSts.store(BUFFER_DATA_STATE_EMPTY, std::memory_order_release);
    std::atomic<uint64_t>& counter =
        corr ? pipeline_.counters.corrExceptions : pipeline_.counters.ppExceptions;
    // fetch_add returns the old count, so the first throw logs 1.
    const uint64_t n = counter.fetch_add(1) + 1;
    pipeline_.events.result.Notify();  // a caller waiting for this frame's result stops waiting
    QY_LOGW("frame {} dropped: the {} step threw ({} so far)", takenSeq,
            corr ? "correction" : "post-processing", n);
    return false;
}

// Picks the first section, in the order GetSections lists them, whose WorkMode equals
// modeCfg.workMode and whose SubWorkMode equals modeCfg.frameMode; later matching sections are
// ignored.
Status algoCommon::CheckWorkMode(fileHelper& iniFile, const WorkModeConfig& modeCfg,
                                 std::string* sectionName) {
    std::vector<std::string> sections;
    iniFile.GetSections(&sections);
    for (const auto& name : sections) {
        int workMode = 0;
        int subWorkMode = 0;
        iniFile.GetIntValue(name, "WorkMode", &workMode);
        iniFile.GetIntValue(name, "SubWorkMode", &subWorkMode);
        // Read values are cast to unsigned, so a file value of -1 compares as 4294967295 and
        // matches no ordinary mode.
        if (static_cast<uint32_t>(workMode) == modeCfg.workMode &&
            static_cast<uint32_t>(subWorkMode) == modeCfg.frameMode) {
            *sectionName = name;
            QY_LOGI("choose section {}", name);
            return STATUS_OK;
        }
    }
    QY_LOGE("Unable to find corresponding working mode in ConfigCamera.json file");
    return STATUS_GENERIC_ERROR;
}

// Fills config_ from the camera file's section for the requested modes, while ROI, fps and binning
// come from frameCfg. An overlong directory gives STATUS_INVALID_ARGUMENT; an unloadable file or
// no matching section gives STATUS_UNAVAILABLE. In these cases config_ is untouched.
Status algoCommon::FillCameraParas(const AlgoParamsCfgByUser& algoUserCfg,
                                   const WorkModeConfig& modeCfg, const FrameProfile& frameCfg) {
    std::string dir;
    if (!CfgDirFits(algoUserCfg, &dir))
        return STATUS_INVALID_ARGUMENT;
    fileHelper ini;
    if (LoadCfgFile(ini, dir, kCameraCfgFile) != STATUS_OK)
        return STATUS_UNAVAILABLE;
    std::string section;
    if (CheckWorkMode(ini, modeCfg, &section) != STATUS_OK) {
        QY_LOGE("Not existed workMode {} and frameMode {} case, please check!",
                static_cast<uint32_t>(modeCfg.workMode), static_cast<uint32_t>(modeCfg.frameMode));
        return STATUS_UNAVAILABLE;
    }

    TofConfig& c = config_;
    // A missing key takes defaultValue; values pass through int and become unsigned, so a negative
    // entry such as -2 becomes 4294967294.
    auto get = [&](const char* key, int defaultValue) {
        int v = 0;
        ini.GetIntValueOrDefault(section, key, &v, defaultValue);
        return static_cast<uint32_t>(v);
    };
    c.workMode = static_cast<TofWorkMode>(get("WorkMode", 0));
    c.frameMode = static_cast<TofFrameWorkMode>(get("SubWorkMode", 0));
    // Four sub-frames, keys SubFrameModes0 to SubFrameModes3 and SpecialFrameModes0 to
    // SpecialFrameModes3, all defaulting to 0.
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        c.subFramePhaseMode[i] =
            static_cast<SubFramePhaseMode>(get(("SubFrameModes" + n).c_str(), 0));
        c.specFrameMode[i] =
            static_cast<SpecialFrameMode>(get(("SpecialFrameModes" + n).c_str(), 0));
    }
    c.specBgMode = static_cast<SpecialFrameBgMode>(get("SpecBgMode", 0));
    // Only the low 8 bits of each schedule entry are kept.
    c.seqSchedule.slot0SeqNum = static_cast<uint8_t>(get("FrameSeqSchedule0", 0));
    c.seqSchedule.slot1SeqNum = static_cast<uint8_t>(get("FrameSeqSchedule1", 1));
    c.seqSchedule.slot2SeqNum = static_cast<uint8_t>(get("FrameSeqSchedule2", 2));
    c.seqSchedule.slot3SeqNum = static_cast<uint8_t>(get("FrameSeqSchedule3", 3));
    for (int i = 0; i < 4; ++i) {
        const std::string f = "Frame" + std::to_string(i) + "_";
        // Frame 0 defaults to 1000000 for phases 1 to 4 and every other time to 0, so a file
        // without these keys leaves only frame 0 with a nonzero time.
        c.intTime[i].phase1To4Time = get((f + "1To4IntTime").c_str(), i == 0 ? 1000000 : 0);
        c.intTime[i].phase5To8Time = get((f + "5To8IntTime").c_str(), 0);
        c.intTime[i].specialPhaseTime = get((f + "SpecialIntTime").c_str(), 0);
    }
    for (int i = 0; i < 4; ++i) {
        const std::string f = "Frame" + std::to_string(i) + "_";
        // Divider defaults are 4 for frame 0 phases 1 to 4, 2 for the other frames and for phases
        // 5 to 8, and 24 for special phases; GetModFreq turns a divider of 4 into 120.
        c.fm[i].phase1To4PllDllDiv = get((f + "1To4PhaseDiv").c_str(), i == 0 ? 4 : 2);
        c.fm[i].phase5To8PllDllDiv = get((f + "5To8PhaseDiv").c_str(), 2);
        c.fm[i].specPhasePllDllDiv = get((f + "SpecialPhaseDiv").c_str(), 24);
    }
    for (int i = 0; i < 4; ++i) {
        // Frame 0 defaults to one sub-frame, the others to none.
        c.subFrameNumPerFrame[i] =
            get(("NumSubFramePerFrame" + std::to_string(i)).c_str(), i == 0 ? 1 : 0);
    }
    c.mirrorMode = static_cast<MirrorMode>(get("MirrorMode", 0));
    c.phaseMode = static_cast<PhaseMode>(get("PhaseMode", 0));
    c.ledMode = get("EnableLedMod", 1);
    c.seqNumPerDepthMap = get("SeqNumPerDepthMap", 1);
    c.mipiFsFePos = static_cast<MipiFsFePosition>(get("MIPI_FS_FE_Pos", 0));
    c.seqRepeatMode = static_cast<SequenceRepeatMode>(get("SeqRepeatMode", 1));
    c.triggerMode = static_cast<SequenceTriggerMode>(get("TriggerMode", 1));
    c.slaveTrigOnPosLevel = get("SlaveTrigOnPosLevel", 0);
    c.tSensorMode = static_cast<TSensorMode>(get("TSensorMode", 1));
    c.performClkChanges = get("performClkChanges", 0);

    c.roi = frameCfg.roi;
    c.fps = frameCfg.fps;
    c.binningMode = frameCfg.binningMode;
    return STATUS_OK;
}

// Reads the algorithm file into algCfg_, lets the caller's record override several values, then
// stores the directory in config_.cfgFilePath. The two error returns come before any field is
// written.
Status algoCommon::FillAlgoParas(const AlgoParamsCfgByUser& algoUserCfg) {
    std::string dir;
    if (!CfgDirFits(algoUserCfg, &dir))
        return STATUS_INVALID_ARGUMENT;
    fileHelper ini;
    if (LoadCfgFile(ini, dir, kAlgoCfgFile) != STATUS_OK)
        return STATUS_UNAVAILABLE;

    auto sw = [&](const char* section, const char* key, bool defaultValue) {
        // A word other than true/false/1/0 leaves the output alone: it keeps the default.
        bool v = defaultValue;
        ini.GetBoolValueOrDefault(section, key, &v, defaultValue);
        return static_cast<uint32_t>(v ? 1 : 0);
    };
    auto num = [&](const char* section, const char* key, int defaultValue) {
        int v = 0;
        ini.GetIntValueOrDefault(section, key, &v, defaultValue);
        return static_cast<uint32_t>(v);
    };

    AlgoCorrParams& cp = algCfg_.corrParams;
    cp.bOutPC_Corr = sw("OutPutParams", "OutPointCloud", false);
    cp.bOutConfid_Corr = sw("OutPutParams", "OutConfidence", true);
    cp.ucOutPCType_Corr = num("OutPutParams", "OutPointCloudType", 0);
    cp.ucOutDepthValueType_Corr = num("OutPutParams", "OutDepthValueType", 1);
    cp.ucOutDepthDataType_Corr = num("OutPutParams", "OutDepthDataType", 0);
    cp.bCorrBP = sw("CorrParams", "CorrBP", true);
    cp.bCorrLen = sw("CorrParams", "CorrLens", true);
    cp.bCorrT = sw("CorrParams", "CorrTemp", true);
    cp.bCorrOFS = sw("CorrParams", "CorrOffsetAuto", false);
    cp.bCorrFPPN = sw("CorrParams", "CorrFPPN", true);
    cp.bCorrWig = sw("CorrParams", "CorrWig", true);
    cp.bCorrFPN = sw("CorrParams", "CorrFPN", false);
    cp.bCorrLUMA = sw("CorrParams", "CorrLUMA", false);
    cp.bCorrMask = sw("CorrParams", "CorrMask", false);
    cp.bDeMotionBlur = sw("CorrParams", "DeMotionBlur", false);
    cp.bLenFillInvalidPixels = sw("CorrParams", "FillInvalidPixels", true);
    cp.bLenCutInvalidPixels = sw("CorrParams", "CutInvalidPixels", true);
    cp.bCorrOffset = sw("CorrParams", "CorrOffsetManual", false);
    cp.sOffsetCorrMM_F1 = num("CorrParams", "F1CorrOffset", 0);
    cp.sOffsetCorrMM_F2 = num("CorrParams", "F2CorrOffset", 0);
    cp.sOffsetCorrMM_F3 = num("CorrParams", "F3CorrOffset", 0);
    cp.sOffsetCorrMM_F4 = num("CorrParams", "F4CorrOffset", 0);
    cp.bSFDeAliasing = sw("FusionParams", "SFDeAliasing", false);
    cp.ucPresetMaxDistMM = num("FusionParams", "PresetMaxDist", 4000);
    cp.ucEnableWBAbnormalPnts = sw("FusionParams", "DetectWB", false);
    cp.FusErrExpMinTsh = num("FusionParams", "FusErrExpMinTsh", 30);
    cp.bAE = sw("OthersParams", "AE", false);
    cp.bAntiALI_Corr = sw("OthersParams", "AntiAliCorr", true);
    cp.bEnableRegistration = sw("OthersParams", "Registration", true);

    AlgoPostParams& pp = algCfg_.ppParams;
    pp.bOutPC_PP = sw("OutPutParamsPP", "OutPointCloud", false);
    pp.bOutConfid_PP = sw("OutPutParamsPP", "OutConfidence", true);
    pp.bOutFlag_PP = sw("OutPutParamsPP", "OutFlag", true);
    pp.ucOutPCType_PP = num("OutPutParamsPP", "OutPointCloudType", 0);
    pp.ucOutDepthValueType_PP = num("OutPutParamsPP", "OutDepthValueType", 1);
    pp.ucOutDepthDataType_PP = num("OutPutParamsPP", "OutDepthDataType", 0);
    pp.ucOutGrayDataType_PP = num("OutPutParamsPP", "OutGrayDataType", 1);
    pp.eTDenoiseLvl_Depth = num("DenoisingParams", "TDenoiseLevel_Depth", 3);
    pp.eSDenoiseLvl_Depth = num("DenoisingParams", "SDenoiseLevel_Depth", 3);
    pp.eTDenoiseMethod_Depth = num("DenoisingParams", "TDenoiseMethod_Depth", 1);
    pp.eSDenoiseMethod_Depth = num("DenoisingParams", "SDenoiseMethod_Depth", 1);
    pp.eTDenoiseLvl_Gray = num("DenoisingParams", "TDenoiseLevel_Gray", 1);
    pp.eSDenoiseLvl_Gray = num("DenoisingParams", "SDenoiseLevel_Gray", 1);
    pp.eTDenoiseMethod_Gray = num("DenoisingParams", "TDenoiseMethod_Gray", 1);
    pp.eSDenoiseMethod_Gray = num("DenoisingParams", "SDenoiseMethod_Gray", 1);
    pp.eRDOLvl = num("RepairParams", "ERDOLvl", 3);
    pp.bDeFlyPixelStyle = sw("RepairParams", "DeFlyPixelStyle", false);
    pp.bDeHoles = sw("RepairParams", "DeHoles", true);
    pp.bThRepairLowConfidence = num("RepairParams", "ThRepairLowConfidence", 120);
    pp.bAntiALI_PP = sw("AntiInterferenceParams", "AntiALI", false);
    pp.bAntiMCI = sw("AntiInterferenceParams", "AntiMCI", false);
    pp.usValidDistMinMM = num("ConfidenceParams", "ValidDistMin", 0);
    pp.usValidDistMaxMM = num("ConfidenceParams", "ValidDistMax", 7000);

    // Missing AlgoOnoff keys leave both groups on (1).
    algCfg_.useCorrParams = num("AlgoOnoff", "useCorrParams", 1);
    algCfg_.usePostProcParams = num("AlgoOnoff", "usePostProcParams", 1);

    // The caller's values win over the file; auto exposure only when the caller chose.
    if (algoUserCfg.benableAE != kAEFromFile)
        cp.bAE = algoUserCfg.benableAE;
    // Unlike AE, these are copied unconditionally, so the file's denoise levels, ERDOLvl,
    // DeFlyPixelStyle, DeHoles and valid distance range never survive.
    pp.eTDenoiseLvl_Depth = algoUserCfg.eTDenoiseLvl_Depth;
    pp.eSDenoiseLvl_Depth = algoUserCfg.eSDenoiseLvl_Depth;
    pp.eTDenoiseLvl_Gray = algoUserCfg.eTDenoiseLvl_Gray;
    pp.eSDenoiseLvl_Gray = algoUserCfg.eSDenoiseLvl_Gray;
    pp.eRDOLvl = algoUserCfg.eRDOLvl;
    pp.bDeFlyPixelStyle = algoUserCfg.bDeFlyPixelStyle;
    pp.bDeHoles = algoUserCfg.ucEnableDeHoles;
    pp.usValidDistMinMM = algoUserCfg.usValidDistMinMM;
    pp.usValidDistMaxMM = algoUserCfg.usValidDistMaxMM;

    // Fits: checked above.
    std::memcpy(config_.cfgFilePath, dir.c_str(), dir.size() + 1);

    QY_LOGI("algoUserCfg->usValidDistMaxMM:{}", algoUserCfg.usValidDistMaxMM);
    QY_LOGI("algoUserCfg->eTDenoiseLvl_Depth {}",
            static_cast<uint32_t>(algoUserCfg.eTDenoiseLvl_Depth));
    QY_LOGI("algoUserCfg->eRDOLvl:{}", static_cast<uint32_t>(algoUserCfg.eRDOLvl));
    QY_LOGI("read local config *.json File Path :{}", config_.cfgFilePath);
    return STATUS_OK;
}

// Returns 1 for the background-outdoor and gray-only modes whatever the sub mode, a count from the
// sub-mode table for the one- to four-frequency modes, and 0 for an unknown mode or sub mode.
// Example: WORK_MODE_DOUBLE_FREQ with sub mode 14 gives 3, and with sub mode 18 it gives 0.
uint32_t algoCommon::CalcFrameNumPerDepth(uint32_t workMode, uint32_t subworkmode) const {
    switch (workMode) {
        case WORK_MODE_BG_OUTDOOR:
        case WORK_MODE_GRAY_ONLY:
            return 1;
        case WORK_MODE_SINGLE_FREQ:
        case WORK_MODE_DOUBLE_FREQ:
        case WORK_MODE_TRIPLE_FREQ:
        case WORK_MODE_QUAD_FREQ:
            break;
        default:
            QY_LOGE("unsupported work mode");
            return 0;
    }
    switch (subworkmode) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 7:
        case 8:
        case 9:
            return 1;
        case 4:
        case 5:
        case 10:
        case 11:
            return 2;
        case 6:
            return 8;
        case 12:
        case 13:
        case 16:
        case 17:
            return 4;
        case 14:
        case 15:
            return 3;
        default:
            return 0;
    }
}

// Debug-level dump of the configuration, called on every startAlg, with the per-frame arrays
// printed for all four frames.
void printSensorCfg(const TofConfig& config) {
    QY_LOGD("/************QYF7391 config parameters*/");
    QY_LOGD("workMode:{}, subWorkMode:{}", static_cast<uint32_t>(config.workMode),
            static_cast<uint32_t>(config.frameMode));
    for (int i = 0; i < 4; ++i) {
        QY_LOGD("//////Frame {}:", i);
        QY_LOGD("subFramePhaseMode {}", static_cast<uint32_t>(config.subFramePhaseMode[i]));
        QY_LOGD("specFrameMode {}", static_cast<uint32_t>(config.specFrameMode[i]));
        QY_LOGD("phase1To4Time {}", config.intTime[i].phase1To4Time);
        QY_LOGD("phase5To8Time {}", config.intTime[i].phase5To8Time);
        QY_LOGD("specialPhaseTime {}", config.intTime[i].specialPhaseTime);
        QY_LOGD("phase1To4PllDllDiv {}", config.fm[i].phase1To4PllDllDiv);
        QY_LOGD("phase5To8PllDllDiv {}", config.fm[i].phase5To8PllDllDiv);
        QY_LOGD("specPhasePllDllDiv {}", config.fm[i].specPhasePllDllDiv);
    }
    QY_LOGD("seqSchedule:{}, {}, {}, {}", config.seqSchedule.slot0SeqNum,
            config.seqSchedule.slot1SeqNum, config.seqSchedule.slot2SeqNum,
            config.seqSchedule.slot3SeqNum);
    QY_LOGD("mirrorMode:{}, phaseMode:{}, ledMode:{}, seqNumPerDepthMap:{}",
            static_cast<uint32_t>(config.mirrorMode), static_cast<uint32_t>(config.phaseMode),
            config.ledMode, config.seqNumPerDepthMap);
    QY_LOGD("mipiFsFePos {}", static_cast<uint32_t>(config.mipiFsFePos));
    QY_LOGD("seqRepeatMode {}", static_cast<uint32_t>(config.seqRepeatMode));
    QY_LOGD("triggerMode {}", static_cast<uint32_t>(config.triggerMode));
    QY_LOGD("slaveTrigOnPosLevel {}", config.slaveTrigOnPosLevel);
    QY_LOGD("tSensorMode {}", static_cast<uint32_t>(config.tSensorMode));
    QY_LOGD("//////ROI");
    QY_LOGD("xSize:{}, ySize:{}, xStart:{},yStart:{}, xStep:{}, yStep:{}", config.roi.xSize,
            config.roi.ySize, config.roi.xStart, config.roi.yStart, config.roi.xStep,
            config.roi.yStep);
    QY_LOGD("fps:{}, binning mode:{}", config.fps, static_cast<uint32_t>(config.binningMode));
}

// Returns 480000 / divider / 1000 in integer arithmetic for one frame's phase 1 to 4 divider. A
// divider of 4 gives 120, 24 gives 20, and 7 gives 68 (480000 / 7 = 68571, then 68); a divider of
// 0 gives 0 without dividing.
float GetModFreq(const TofConfig& config, uint32_t freqIndex) {
    constexpr uint32_t kSysXtalClkKHz = 24000;
    constexpr uint32_t kPllClkKHz = 480000;  // crystal multiplied up to 480 MHz
    uint32_t frame = freqIndex;
    // Index 0 is resolved through frameMode: sub modes 6 and 7 read frame 2, 8 reads frame 3, 9
    // reads frame 1, and anything else reads frame 0. Any other index names the frame directly.
    if (freqIndex == 0) {
        switch (config.frameMode) {
            case 6:
            case 7:
                frame = 2;
                break;
            case 8:
                frame = 3;
                break;
            case 9:
                frame = 1;
                break;
            default:
                frame = 0;
                break;
        }
    }
    if (frame > 3) {
        // Only four MIPI frames exist; an index beyond them names no divider.
        QY_LOGE("GetModFreq: frame index {} out of range", frame);
        return 0.0f;
    }
    const uint32_t d = config.fm[frame].phase1To4PllDllDiv;
    const uint32_t f = d == 0 ? 0 : kPllClkKHz / d / 1000;
    QY_LOGD("sysXtalClkKHz: {}, pll_dll_div: {}, freq: {}", static_cast<float>(kSysXtalClkKHz), d,
            f);
    return static_cast<float>(f);
}

}  // namespace QySdk
