// Board set-up of the CSI sensor at open, as the board's row (boards.h) describes it: the media
// controller and its sub-devices, the bus name from the video device's name in sysfs, and the
// module's I2C adapter.
#include <fcntl.h>
#include <linux/i2c.h>
#include <linux/media.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sensors/csi_sensor.h"
#include "sensors/csi_v4l2.h"
#include "sensors/i2c_bus.h"

namespace Korvane {

using csi_detail::charDevicePath;
using csi_detail::deviceNumbers;
using csi_detail::xioctl;

namespace {

constexpr unsigned long kMaxBusNumber = 0xFFFFF;

// Entirely a number in C notation (decimal, 0x hexadecimal, 0 octal)?
bool parseNumber(const char* text, unsigned long& value) {
    if (*text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoul(text, &end, 0);
    if (*end != '\0')
        return false;
    if (errno == ERANGE)
        value = ~0UL;
    return true;
}

}  // namespace

// The camera sensor's sub-device (and, on some boards, the CSI-2 receiver's) is found through
// the media device that sits beside the video device in sysfs.
void KorvaneTOFCSISensor::setUpMediaController() {
    uint32_t maj = 0, min = 0;
    if (!deviceNumbers(video_fd.get(), maj, min))
        return;
    auto entries = sys().listDirectory(charDevicePath(maj, min) + "/device");
    if (!entries)
        return;
    std::string mediaName;
    for (const std::string& entry : *entries) {
        if (entry.compare(0, 5, "media") == 0)
            mediaName = entry;
    }
    if (mediaName.empty())
        return;
    UniqueFd media(sys().open(("/dev/" + mediaName).c_str(), O_RDWR));
    if (!media.valid())
        return;

    if (board.link.source) {
        const int32_t source = findEntityId(media.get(), board.link.source);
        const int32_t sink = findEntityId(media.get(), board.link.sink);
        // Without both ends there is no link to enable: the request could only fail.
        if (source < 0 || sink < 0)
            return;
        media_link_desc link{};
        link.source.entity = static_cast<uint32_t>(source);
        link.source.index = board.link.sourcePad;
        link.source.flags = MEDIA_PAD_FL_SOURCE;
        link.sink.entity = static_cast<uint32_t>(sink);
        link.sink.index = board.link.sinkPad;
        link.sink.flags = MEDIA_PAD_FL_SINK;
        link.flags = MEDIA_LNK_FL_ENABLED;
        if (xioctl(media.get(), MEDIA_IOC_SETUP_LINK, &link) < 0)
            return;
    }

    const char* receiver = board.receiverEntity;
    const char* sensorTag = board.sensorEntityTag;
    uint32_t id = 0;
    for (;;) {
        media_entity_desc desc{};
        desc.id = id | MEDIA_ENT_ID_FLAG_NEXT;
        if (xioctl(media.get(), MEDIA_IOC_ENUM_ENTITIES, &desc) < 0)
            break;  // EINVAL: end
        if (desc.id <= id)
            break;  // ids only grow; a driver repeating one would keep us here for ever
        id = desc.id;
        char name[sizeof desc.name + 1] = {};
        std::memcpy(name, desc.name, sizeof desc.name);

        if (receiver && std::strcmp(name, receiver) == 0) {
            if (subdev_count >= kMaxSubdevs)
                break;
            if (!openSubdevNode(desc.dev.major, desc.dev.minor, subdev_fds[subdev_count]))
                break;
            ++subdev_count;
            continue;
        }
        if (sensorTag == nullptr || std::strstr(name, sensorTag) == nullptr)
            continue;

        // "korvane-mirovanta 10-000c": the bus number is the text after the first space, up
        // to the '-' before the address.
        const char* space =
            board.moduleBus == ModuleBus::SensorEntityName ? std::strchr(name, ' ') : nullptr;
        if (space) {
            std::strncpy(i2c_bus_name, space + 1, sizeof i2c_bus_name - 1);
            i2c_bus_name[sizeof i2c_bus_name - 1] = '\0';
            if (char* dash = std::strchr(i2c_bus_name, '-'))
                *dash = '\0';
        }
        if (subdev_count >= kMaxSubdevs)
            break;
        if (!openSubdevNode(desc.dev.major, desc.dev.minor, subdev_fds[subdev_count]))
            break;
        sensor_subdev = subdev_count;
        ++subdev_count;
        break;
    }
}

// Id of the first entity named exactly `name`, or -1 when the enumeration fails first.
int32_t KorvaneTOFCSISensor::findEntityId(int mediaFd, const char* name) {
    uint32_t id = 0;
    for (;;) {
        media_entity_desc desc{};
        desc.id = id | MEDIA_ENT_ID_FLAG_NEXT;
        if (xioctl(mediaFd, MEDIA_IOC_ENUM_ENTITIES, &desc) < 0) {
            std::perror("Query entity failed");
            return -1;
        }
        if (desc.id <= id)
            return -1;  // ids only grow; a driver repeating one would keep us here for ever
        id = desc.id;
        if (std::strncmp(desc.name, name, sizeof desc.name) == 0)
            return static_cast<int32_t>(id);
    }
}

// Opens "/dev/v4l-subdevN" of the entity whose device numbers are given, found through the
// "/sys/dev/char/M:m" link.
bool KorvaneTOFCSISensor::openSubdevNode(uint32_t maj, uint32_t min, UniqueFd& out) {
    auto target = sys().readLink(charDevicePath(maj, min));
    if (!target)
        return false;
    const size_t slash = target->rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string last = target->substr(slash);
    if (last.compare(0, 11, "/v4l-subdev") != 0)
        return false;
    out.reset(sys().open(("/dev" + last).c_str(), O_RDWR));
    return out.valid();
}

// Some drivers (the Jetsons') name the video device after the sensor: "... korvane 30-000c" is
// bus 30, the tag being the row's videoNameTag.
int32_t KorvaneTOFCSISensor::readVideoDeviceBusName() {
    uint32_t maj = 0, min = 0;
    if (!deviceNumbers(video_fd.get(), maj, min))
        return -2;
    auto content = sys().readFile(charDevicePath(maj, min) + "/name");
    if (!content || content->empty())
        return -2;
    std::string line = content->substr(0, 255);
    line = line.substr(0, line.find('\n'));
    if (board.videoNameTag == nullptr)
        return -2;
    const size_t tag = line.find(board.videoNameTag);
    if (tag == std::string::npos)
        return -2;
    const size_t space = line.find(' ', tag);
    size_t n = 0;
    if (space != std::string::npos) {
        for (size_t i = space + 1; i < line.size() && n < 8; ++i, ++n) {
            if (line[i] < '0' || line[i] > '9')
                break;
            i2c_bus_name[n] = line[i];
        }
    }
    i2c_bus_name[n] = '\0';
    return 0;
}

int32_t KorvaneTOFCSISensor::openI2c() {
    unsigned long number = 0;
    int bus;
    if (i2c_bus_name[0] != '\0' && parseNumber(i2c_bus_name, number)) {
        if (number > kMaxBusNumber) {
            std::fprintf(stderr, "Error: I2C bus out of range!\n");
            return -2;
        }
        bus = static_cast<int>(number);
    } else {
        bus = lookupI2cBusByName(i2c_bus_name);
        if (bus < 0)
            return -2;
    }
    char filename[32];
    i2c_fd.reset(i2c_open_i2c_dev(bus, filename, sizeof filename, 0));
    if (!i2c_fd.valid())
        return -2;
    uint64_t funcs = 0;
    if (i2c_get_functionality(i2c_fd.get(), &funcs) != 0)
        return -2;
    if (!(funcs & I2C_FUNC_I2C)) {
        std::fprintf(stderr, "Error: Adapter does not have %s capability\n", "I2C transfers");
        return -2;
    }
    i2c_address = board.moduleAddress;
    return 0;
}

}  // namespace Korvane
