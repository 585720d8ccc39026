/*
 * Simulates the kernel side of a camera stack for tests: device nodes (video, subdevice, media
 * controller, I2C) keyed by path, plus plain files, links and directory listings held in public
 * maps. Descriptors from open() index a table that the calls after it go through. One mutex guards
 * all state. ioctl logs each request, then consumes any injected fault before dispatching by node
 * kind. deliver() queues frames that DQBUF copies into queued buffers. poll() waits on a condition
 * variable that deliver, vanish, QBUF and STREAMON/STREAMOFF notify.
 */
#include "fake_kernel.h"

#include <linux/i2c-dev.h>
#include <linux/v4l2-subdev.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace Korvane::test {

// Log text of a request: a short name for the known codes, otherwise "0x" followed by the code in
// lowercase hex.
std::string requestName(unsigned long request) {
    static const std::map<unsigned long, const char*> names = {
        {VIDIOC_QUERYCAP, "QUERYCAP"},
        {VIDIOC_S_INPUT, "S_INPUT"},
        {VIDIOC_G_FMT, "G_FMT"},
        {VIDIOC_TRY_FMT, "TRY_FMT"},
        {VIDIOC_S_FMT, "S_FMT"},
        {VIDIOC_REQBUFS, "REQBUFS"},
        {VIDIOC_QUERYBUF, "QUERYBUF"},
        {VIDIOC_QBUF, "QBUF"},
        {VIDIOC_DQBUF, "DQBUF"},
        {VIDIOC_STREAMON, "STREAMON"},
        {VIDIOC_STREAMOFF, "STREAMOFF"},
        {VIDIOC_S_CTRL, "S_CTRL"},
        {VIDIOC_G_CTRL, "G_CTRL"},
        {VIDIOC_SUBDEV_G_FMT, "SUBDEV_G_FMT"},
        {VIDIOC_SUBDEV_S_FMT, "SUBDEV_S_FMT"},
        {MEDIA_IOC_ENUM_ENTITIES, "ENUM_ENTITIES"},
        {MEDIA_IOC_SETUP_LINK, "SETUP_LINK"},
        {I2C_FUNCS, "I2C_FUNCS"},
        {I2C_RDWR, "I2C_RDWR"},
        {I2C_SLAVE, "I2C_SLAVE"},
        {I2C_SLAVE_FORCE, "I2C_SLAVE_FORCE"},
        {I2C_RETRIES, "I2C_RETRIES"},
        {I2C_TIMEOUT, "I2C_TIMEOUT"},
    };
    auto it = names.find(request);
    if (it != names.end())
        return it->second;
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", request);
    return text;
}

// An existing node at the same path is replaced, so references returned for the old one no longer
// point at a live node. Nodes held by unique_ptr keep their address when other nodes are added.
FakeNode& FakeKernel::addNode(const std::string& path, FakeNode::Kind kind, uint32_t major,
                              uint32_t minor) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& slot = nodes_[path];
    slot = std::make_unique<FakeNode>();
    slot->path = path;
    slot->kind = kind;
    slot->major = major;
    slot->minor = minor;
    return *slot;
}

FakeNode& FakeKernel::node(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // `at` throws std::out_of_range for a path never added.
    return *nodes_.at(path);
}

// Queues `err` `times` times for this request code on any descriptor. ioctl hands the errors out
// first-in first-out, one per call. A `times` of zero or less queues nothing.
void FakeKernel::failIoctl(unsigned long request, int err, int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < times; ++i)
        faults_[request].push_back(err);
}

void FakeKernel::vanish(const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        nodes_.at(path)->vanished = true;
    }
    // Notifying after the lock is released wakes pollers, which then report POLLERR | POLLHUP.
    // Descriptors already open stay in the table.
    cond_.notify_all();
}

void FakeKernel::deliver(const std::string& path, std::vector<uint8_t> bytes,
                         int64_t timestamp_us) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Frames queue per path, and DQBUF takes them in delivery order.
        pending_[path].push_back(Delivery{std::move(bytes), timestamp_us});
    }
    cond_.notify_all();
}

// Returns a copy, so the caller can read it while other threads keep logging.
std::vector<std::string> FakeKernel::ioctlLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

void FakeKernel::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

size_t FakeKernel::openFds() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fds_.size();
}

size_t FakeKernel::liveMappings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mappings_.size();
}

size_t FakeKernel::pendingFrames(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = pending_.find(path);
    return it == pending_.end() ? 0 : it->second.size();
}

// Counts only polls that had at least one descriptor, no ready one and a reached deadline.
// `sleeps_` counts polls with no descriptors.
int FakeKernel::pollTimeouts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return poll_timeouts_;
}

int FakeKernel::sleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleeps_;
}

// Mirrors a failing system call: errno set, -1 returned.
int FakeKernel::fail(int err) const {
    errno = err;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Descriptors and files

int FakeKernel::open(const char* path, int) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string p = path;
    // Injected open errors win over existing nodes and files.
    if (auto it = open_errors.find(p); it != open_errors.end())
        return fail(it->second);
    FakeNode* n = nullptr;
    // Nodes take precedence over files of the same path. A plain file is opened with a null node.
    if (auto it = nodes_.find(p); it != nodes_.end()) {
        n = it->second.get();
        if (n->vanished)
            return fail(ENODEV);
    } else if (files.count(p) == 0) {
        return fail(ENOENT);
    }
    // Descriptors only grow and are never reused, so a stale descriptor keeps failing with EBADF.
    const int fd = next_fd_++;
    fds_[fd] = OpenFile{p, n, 0};
    return fd;
}

int FakeKernel::close(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fds_.erase(fd) == 0)
        return fail(EBADF);
    return 0;
}

ssize_t FakeKernel::read(int fd, void* buf, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fds_.find(fd);
    if (it == fds_.end())
        return fail(EBADF);
    OpenFile& f = it->second;
    // Only plain files are readable. A device descriptor gives EINVAL.
    if (f.node)
        return fail(EINVAL);
    if (unreadable.count(f.path))
        return fail(EIO);
    const std::string& content = files.at(f.path);
    // At or past the end it returns 0, the end of file. Example: a 10-byte file at offset 8 with
    // count 4 returns 2 bytes.
    const size_t n = std::min(count, content.size() - std::min(f.offset, content.size()));
    std::memcpy(buf, content.data() + f.offset, n);
    f.offset += n;
    return static_cast<ssize_t>(n);
}

ssize_t FakeKernel::write(int fd, const void*, size_t) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing is writable: EINVAL for an open descriptor, EBADF otherwise.
    return fds_.count(fd) ? fail(EINVAL) : fail(EBADF);
}

int FakeKernel::fstat(int fd, struct stat* st) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fds_.find(fd);
    if (it == fds_.end())
        return fail(EBADF);
    *st = {};
    // Devices appear as character devices with their major and minor numbers, files as read-only
    // regular files.
    if (it->second.node) {
        st->st_mode = S_IFCHR | 0660;
        st->st_rdev = makedev(it->second.node->major, it->second.node->minor);
    } else {
        st->st_mode = S_IFREG | 0444;
    }
    return 0;
}

// Reads by path without a descriptor. A path listed in `unreadable` looks missing here, while
// read() gives EIO for it.
std::optional<std::string> FakeKernel::readFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (unreadable.count(path))
        return std::nullopt;
    auto it = files.find(path);
    if (it == files.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::string> FakeKernel::readLink(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = links.find(path);
    if (it == links.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::vector<std::string>> FakeKernel::listDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = dirs.find(path);
    if (it == dirs.end())
        return std::nullopt;
    return it->second;
}

// ---------------------------------------------------------------------------------------------
// Mapping and polling

void* FakeKernel::mmap(void*, size_t length, int, int, int fd, off_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fds_.find(fd);
    if (it == fds_.end()) {
        errno = EBADF;
        return MAP_FAILED;
    }
    FakeNode* n = it->second.node;
    // Only live video nodes map. Files and other node kinds give ENODEV.
    if (!n || n->kind != FakeNode::Video || n->vanished) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    // The offset must equal one buffer's offset as given by bufferOffset. A length above that
    // buffer's size, or a second mapping of the same buffer, ends the search with EINVAL.
    for (uint32_t i = 0; i < n->bufs.size(); ++i) {
        if (bufferOffset(i) != offset)
            continue;
        if (length > n->bufs[i].size())
            break;
        void* data = n->bufs[i].data();
        if (mappings_.count(data))
            break;  // one mapping per buffer is all the sensor needs
        // The length is kept so munmap can demand the same one. The returned pointer is the
        // buffer's own storage, so DQBUF's copies show through the mapping. REQBUFS refuses to
        // reallocate while any mapping exists.
        mappings_[data] = length;
        return data;
    }
    errno = EINVAL;
    return MAP_FAILED;
}

int FakeKernel::munmap(void* addr, size_t length) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = mappings_.find(addr);
    // Unmapping with another length than mapped would leave pages mapped (or unmap others).
    if (it == mappings_.end() || it->second != length)
        return fail(EINVAL);
    mappings_.erase(it);
    return 0;
}

int FakeKernel::poll(struct pollfd* fds, nfds_t nfds, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A poll with no descriptors is counted as a sleep. It only waits until the deadline or a
    // notification.
    if (nfds == 0)
        ++sleeps_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Recomputes every revents from scratch. An unknown descriptor gives POLLNVAL, and a vanished
    // node POLLERR | POLLHUP. A video node not streaming or with no queued buffer gives POLLERR. A
    // pending frame gives POLLIN only if the caller asked for it. Files and non-video nodes never
    // become ready.
    auto evaluate = [&]() -> int {
        int ready = 0;
        for (nfds_t i = 0; i < nfds; ++i) {
            pollfd& p = fds[i];
            p.revents = 0;
            auto it = fds_.find(p.fd);
            if (it == fds_.end()) {
                p.revents = POLLNVAL;
            } else if (FakeNode* n = it->second.node) {
                if (n->vanished) {
                    p.revents = POLLERR | POLLHUP;
                } else if (n->kind == FakeNode::Video) {
                    auto pend = pending_.find(it->second.path);
                    const bool frame = pend != pending_.end() && !pend->second.empty();
                    if (!n->streaming || n->queued.empty()) {
                        p.revents = POLLERR;
                    } else if (frame) {
                        p.revents = static_cast<short>(p.events & POLLIN);
                    }
                }
            }
            if (p.revents)
                ++ready;
        }
        return ready;
    };
    int ready = 0;
    // Each wake-up re-evaluates, so notifications meant for other nodes simply loop. At the
    // deadline one last evaluation decides the result.
    while ((ready = evaluate()) == 0) {
        if (cond_.wait_until(lock, deadline) == std::cv_status::timeout) {
            ready = evaluate();
            if (ready == 0 && nfds > 0)
                ++poll_timeouts_;
            return ready;
        }
    }
    return ready;
}

// ---------------------------------------------------------------------------------------------
// Requests

int FakeKernel::ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = fds_.find(fd);
    if (it == fds_.end())
        return fail(EBADF);
    const std::string& path = it->second.path;
    // The entry is the path's last component plus the request name, such as "video0 QBUF". It is
    // written before the node checks, so requests that fail on a file, a vanished node or an
    // injected fault appear too.
    log_.push_back(path.substr(path.rfind('/') + 1) + " " + requestName(request));
    FakeNode* n = it->second.node;
    if (!n)
        return fail(ENOTTY);
    if (n->vanished)
        return fail(ENODEV);
    // Injected faults apply to any live node, ahead of all request handling.
    if (auto f = faults_.find(request); f != faults_.end() && !f->second.empty()) {
        const int err = f->second.front();
        f->second.pop_front();
        return fail(err);
    }
    switch (n->kind) {
        case FakeNode::Video:
            return videoIoctl(*n, request, arg);
        case FakeNode::Subdev:
            return subdevIoctl(*n, request, arg);
        case FakeNode::Media:
            return mediaIoctl(*n, request, arg);
        case FakeNode::I2c:
            return i2cIoctl(*n, request, arg);
    }
    return fail(ENOTTY);
}

int FakeKernel::videoIoctl(FakeNode& n, unsigned long request, void* arg) {
    // Every format, buffer and stream request must carry the type matching the node's plane mode,
    // else EINVAL.
    const uint32_t myType =
        n.mplane ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE : V4L2_BUF_TYPE_VIDEO_CAPTURE;
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(arg);
            *cap = {};
            std::strcpy(reinterpret_cast<char*>(cap->driver), "fake");
            cap->capabilities = n.caps;
            cap->device_caps = n.caps;
            return 0;
        }
        case VIDIOC_S_INPUT:
            n.input = *static_cast<int*>(arg);
            return 0;
        case VIDIOC_G_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            if (f->type != myType)
                return fail(EINVAL);
            if (n.mplane) {
                f->fmt.pix_mp.width = n.width;
                f->fmt.pix_mp.height = n.height;
                f->fmt.pix_mp.pixelformat = n.pixelformat;
            } else {
                f->fmt.pix.width = n.width;
                f->fmt.pix.height = n.height;
                f->fmt.pix.pixelformat = n.pixelformat;
            }
            return 0;
        }
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT: {
            auto* f = static_cast<v4l2_format*>(arg);
            if (f->type != myType)
                return fail(EINVAL);
            // TRY_FMT only checks the type and leaves both the node and `f` untouched.
            if (request == VIDIOC_TRY_FMT)
                return 0;
            // The format can change only with streaming off and no buffers, that is, after REQBUFS
            // with count 0.
            if (n.streaming || !n.bufs.empty())
                return fail(EBUSY);
            n.last_set = *f;
            n.width = n.mplane ? f->fmt.pix_mp.width : f->fmt.pix.width;
            n.height = n.mplane ? f->fmt.pix_mp.height : f->fmt.pix.height;
            // The cap applies to the node but not to `f`. Example: with max_height 180, a request
            // for 200 returns 200 while G_FMT then reports 180.
            if (n.max_height)
                n.height = std::min(n.height, n.max_height);
            n.pixelformat = n.mplane ? f->fmt.pix_mp.pixelformat : f->fmt.pix.pixelformat;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            if (r->type != myType || r->memory != V4L2_MEMORY_MMAP)
                return fail(EINVAL);
            // Reallocation needs every buffer unmapped and streaming off. Releasing therefore goes
            // STREAMOFF, then munmap, then REQBUFS.
            for (const auto& b : n.bufs) {
                if (mappings_.count(b.data()))
                    return fail(EBUSY);
            }
            if (n.streaming)
                return fail(EBUSY);
            n.bufs.clear();
            n.queued.clear();
            if (r->count == 0)
                return 0;
            // The requested count is ignored. The node grants `grant` zero-filled buffers of
            // `buffer_length` bytes.
            r->count = n.grant;
            n.bufs.assign(n.grant, std::vector<uint8_t>(n.buffer_length, 0));
            return 0;
        }
        case VIDIOC_QUERYBUF:
        case VIDIOC_QBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->type != myType || b->index >= n.bufs.size())
                return fail(EINVAL);
            if (n.mplane && (b->m.planes == nullptr || b->length < 1))
                return fail(EINVAL);
            if (request == VIDIOC_QBUF) {
                // Queuing an index already in the queue is EINVAL. The queue is FIFO, and DQBUF
                // fills its front.
                if (std::find(n.queued.begin(), n.queued.end(), b->index) != n.queued.end())
                    return fail(EINVAL);
                n.queued.push_back(b->index);
                cond_.notify_all();
                return 0;
            }
            // QUERYBUF reports a single plane of `buffer_length` bytes at the offset mmap expects.
            if (n.mplane) {
                b->length = 1;
                b->m.planes[0].length = static_cast<uint32_t>(n.buffer_length);
                b->m.planes[0].m.mem_offset = static_cast<uint32_t>(bufferOffset(b->index));
            } else {
                b->length = static_cast<uint32_t>(n.buffer_length);
                b->m.offset = static_cast<uint32_t>(bufferOffset(b->index));
            }
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->type != myType)
                return fail(EINVAL);
            if (n.mplane && (b->m.planes == nullptr || b->length < 1))
                return fail(EINVAL);
            if (!n.streaming)
                return fail(EINVAL);
            // `operator[]` creates an empty queue for the path. With no frame or no queued buffer
            // it returns EAGAIN, and neither queue loses an entry.
            std::deque<Delivery>* deliveries = &pending_[n.path];
            if (deliveries->empty() || n.queued.empty())
                return fail(EAGAIN);
            Delivery d = std::move(deliveries->front());
            deliveries->pop_front();
            const uint32_t index = n.queued.front();
            n.queued.pop_front();
            auto& buf = n.bufs[index];
            // A frame larger than the buffer is cut to fit. A smaller one leaves the buffer's tail
            // from earlier contents. `bytesused` reports the bytes copied.
            const size_t used = std::min(buf.size(), d.bytes.size());
            std::memcpy(buf.data(), d.bytes.data(), used);
            b->index = index;
            // Example: 2,500,000 microseconds becomes 2 seconds and 500,000 microseconds.
            b->timestamp.tv_sec = d.timestamp_us / 1'000'000;
            b->timestamp.tv_usec = d.timestamp_us % 1'000'000;
            b->memory = V4L2_MEMORY_MMAP;
            // The reported length is the real size plus `extra_reported`, so it can exceed what
            // was mapped.
            const auto reported = static_cast<uint32_t>(buf.size() + n.extra_reported);
            if (n.mplane) {
                b->length = 1;
                b->m.planes[0].length = reported;
                b->m.planes[0].bytesused = static_cast<uint32_t>(used);
            } else {
                b->length = reported;
                b->bytesused = static_cast<uint32_t>(used);
            }
            return 0;
        }
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF: {
            if (*static_cast<int*>(arg) != static_cast<int>(myType))
                return fail(EINVAL);
            if (request == VIDIOC_STREAMON) {
                // STREAMON without buffers is EINVAL.
                if (n.bufs.empty())
                    return fail(EINVAL);
                n.streaming = true;
            } else {
                n.streaming = false;
                // STREAMOFF drops the buffer queue but keeps pending frames, so buffers must be
                // queued again before frames flow.
                n.queued.clear();
            }
            cond_.notify_all();
            return 0;
        }
        case VIDIOC_S_CTRL:
        case VIDIOC_G_CTRL:
            // Video nodes share the control handling. Subdevice format requests still give ENOTTY
            // through the kind check below.
            return subdevIoctl(n, request, arg);
        default:
            return fail(ENOTTY);
    }
}

int FakeKernel::subdevIoctl(FakeNode& n, unsigned long request, void* arg) {
    switch (request) {
        case VIDIOC_S_CTRL: {
            auto* c = static_cast<v4l2_control*>(arg);
            // Only controls already present can be set. Values are not range-checked.
            if (n.controls.count(c->id) == 0)
                return fail(EINVAL);
            n.controls[c->id] = c->value;
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* c = static_cast<v4l2_control*>(arg);
            auto it = n.controls.find(c->id);
            if (it == n.controls.end())
                return fail(EINVAL);
            c->value = it->second;
            return 0;
        }
        case VIDIOC_SUBDEV_G_FMT:
        case VIDIOC_SUBDEV_S_FMT: {
            if (n.kind != FakeNode::Subdev)
                return fail(ENOTTY);
            auto* f = static_cast<v4l2_subdev_format*>(arg);
            // Only pad 0 with the active format is served.
            if (f->pad != 0 || f->which != V4L2_SUBDEV_FORMAT_ACTIVE)
                return fail(EINVAL);
            if (request == VIDIOC_SUBDEV_S_FMT) {
                n.width = f->format.width;
                n.height = f->format.height;
                n.code = f->format.code;
                n.field = f->format.field;
            } else {
                f->format.width = n.width;
                f->format.height = n.height;
                f->format.code = n.code;
                f->format.field = n.field;
            }
            return 0;
        }
        default:
            return fail(ENOTTY);
    }
}

int FakeKernel::mediaIoctl(FakeNode& n, unsigned long request, void* arg) {
    switch (request) {
        case MEDIA_IOC_ENUM_ENTITIES: {
            auto* d = static_cast<media_entity_desc*>(arg);
            // With the NEXT flag it returns the smallest id above the given one; without it, the
            // exact id. With entities 1, 2, 5 and 9, id 2 plus the flag gives 5, and 9 plus the
            // flag gives EINVAL, which ends an enumeration.
            const bool next = (d->id & MEDIA_ENT_ID_FLAG_NEXT) != 0;
            const uint32_t id = d->id & ~MEDIA_ENT_ID_FLAG_NEXT;
            const FakeEntity* found = nullptr;
            for (const FakeEntity& e : n.entities) {
                if (next ? e.id > id : e.id == id) {
                    if (!found || e.id < found->id)
                        found = &e;
                }
            }
            if (!found)
                return fail(EINVAL);
            *d = {};
            d->id = found->id;
            // Copies at most size - 1 bytes into a zeroed struct, so the name stays terminated.
            std::strncpy(d->name, found->name.c_str(), sizeof d->name - 1);
            d->dev.major = found->major;
            d->dev.minor = found->minor;
            return 0;
        }
        case MEDIA_IOC_SETUP_LINK: {
            auto* l = static_cast<media_link_desc*>(arg);
            auto known = [&](uint32_t id) {
                return std::any_of(n.entities.begin(), n.entities.end(),
                                   [id](const FakeEntity& e) { return e.id == id; });
            };
            // Only checks that both entity ids exist. Link flags are not checked, and repeated
            // links are appended again.
            if (!known(l->source.entity) || !known(l->sink.entity))
                return fail(EINVAL);
            n.links.push_back(*l);
            return 0;
        }
        default:
            return fail(ENOTTY);
    }
}

int FakeKernel::i2cIoctl(FakeNode& n, unsigned long request, void* arg) {
    switch (request) {
        case I2C_FUNCS:
            *static_cast<unsigned long*>(arg) = n.funcs;
            return 0;
        case I2C_RDWR: {
            auto* data = static_cast<i2c_rdwr_ioctl_data*>(arg);
            // Every message's address, flags and bytes are recorded before the result is decided,
            // so failed transfers are logged too. Read buffers are recorded but never filled.
            for (uint32_t i = 0; i < data->nmsgs; ++i) {
                const i2c_msg& m = data->msgs[i];
                n.messages.push_back(
                    I2cMessageRecord{m.addr, m.flags, std::vector<uint8_t>(m.buf, m.buf + m.len)});
            }
            // -2 means "succeed with the message count". Any other negative value fails with
            // EREMOTEIO, and a non-negative value is returned as is.
            if (n.rdwr_result != -2) {
                if (n.rdwr_result < 0)
                    return fail(EREMOTEIO);
                return n.rdwr_result;
            }
            return static_cast<int>(data->nmsgs);
        }
        case I2C_SLAVE:
        case I2C_SLAVE_FORCE:
        case I2C_RETRIES:
        case I2C_TIMEOUT:
            // These requests take their value in the argument itself, which is stored per request
            // code.
            n.settings[request] = static_cast<long>(reinterpret_cast<intptr_t>(arg));
            return 0;
        default:
            return fail(ENOTTY);
    }
}

}  // namespace Korvane::test
