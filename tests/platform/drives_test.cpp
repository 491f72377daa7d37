#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "harness.h"
#include "host_disks.h"
#include "platform/drives.h"
#include "platform/file_io.h"
#include "platform/volume_entry.h"
#include "platform/volume_reader.h"

namespace {

class DrivesTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        hideHostDisks(dir);
        std::filesystem::create_directories(byLabelDirectory);
    }
    // A disk in the fake /sys/block with its partitions; removable or on USB.
    void addDisk(const std::string& disk, std::vector<std::string> parts, bool removable, bool usb = false) {
        std::string target = usb ? path("devices/pci0/usb1/" + disk) : path("devices/pci0/ata1/" + disk);
        std::filesystem::create_directories(target);
        std::filesystem::create_directories(sysBlockDirectory);
        ASSERT_EQ(symlink(target.c_str(), (sysBlockDirectory + "/" + disk).c_str()), 0);
        writeFile("devices/pci0/" + std::string(usb ? "usb1/" : "ata1/") + disk + "/removable",
                  removable ? "1\n" : "0\n");
        for (const std::string& p : parts) std::filesystem::create_directories(target + "/" + p);
    }
};

TEST_F(DrivesTest, MountTableAndLabelsAreDecoded) {
    writeFile("mounts",
              "/dev/sdb1 /media/my\\040stick vfat rw,nosuid 0 0\n"
              "proc /proc proc rw 0 0\n"
              "broken-line\n");
    std::vector<MountEntry> table = readMountTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].device, "/dev/sdb1");
    EXPECT_EQ(table[0].mountPoint, "/media/my stick");
    EXPECT_EQ(table[0].fsType, "vfat");

    ASSERT_EQ(symlink("../../sdb1", (byLabelDirectory + "/MY\\x20DISK").c_str()), 0);
    ASSERT_EQ(symlink("/dev/sdc1", (byLabelDirectory + "/OTHER").c_str()), 0);
    // The relative link resolves against the by-label directory.
    std::string device = std::filesystem::path(byLabelDirectory + "/../../sdb1").lexically_normal().string();
    EXPECT_EQ(deviceLabel(device), "MY DISK");
    EXPECT_EQ(deviceLabel("/dev/sdc1"), "OTHER");
    EXPECT_EQ(deviceLabel("/dev/sdd1"), "");
}

TEST_F(DrivesTest, RemovableDevicesTakeTheFreeLettersInDeviceOrder) {
    addDisk("sda", {"sda1"}, false);
    addDisk("sdb", {"sdb1", "sdb2", "sdb10"}, true);
    addDisk("sdc", {"sdc1"}, false, true);
    writeFile("mounts",
              "/dev/sda1 / ext4 rw 0 0\n"
              "/dev/sdc1 /media/c vfat rw 0 0\n"
              "/dev/sdb10 /media/b10 vfat rw 0 0\n"
              "/dev/sdb2 /media/b2 exfat rw 0 0\n"
              "/dev/sdb1 /media/b1 vfat rw 0 0\n"
              "/dev/sdb1 /media/again vfat rw 0 0\n");
    ASSERT_EQ(symlink("/dev/sdb2", (byLabelDirectory + "/STICK").c_str()), 0);
    setGivenDrives({{'B', path("given")}});
    EXPECT_EQ(resolveDrive('A').directory, "/media/b1");
    EXPECT_EQ(resolveDrive('b').directory, path("given"));
    DriveTarget c = resolveDrive('C');
    EXPECT_EQ(c.directory, "/media/b2");
    EXPECT_EQ(c.device, "/dev/sdb2");
    EXPECT_EQ(c.fsType, "exfat");
    EXPECT_EQ(c.label, "STICK");
    EXPECT_EQ(resolveDrive('D').directory, "/media/b10");
    EXPECT_EQ(resolveDrive('E').directory, "/media/c");
    EXPECT_EQ(resolveDrive('F').directory, "");
    EXPECT_EQ(driveDescription('F'), "");
    EXPECT_EQ(resolveDrive('1').directory, "");
}

TEST_F(DrivesTest, GivenDirectoryThatIsAMountPointHasItsDevicesLabel) {
    std::filesystem::create_directories(path("stick"));
    writeFile("mounts", "/dev/sdz1 " + path("stick") + " vfat rw 0 0\n");
    ASSERT_EQ(symlink("/dev/sdz1", (byLabelDirectory + "/WORK").c_str()), 0);
    setGivenDrives({{'A', path("stick")}, {'B', path("plain")}});
    DriveTarget a = resolveDrive('A');
    EXPECT_EQ(a.device, "/dev/sdz1");
    EXPECT_EQ(a.label, "WORK");
    EXPECT_EQ(resolveDrive('B').device, "");
    EXPECT_EQ(driveDescription('B'), path("plain"));
}

TEST_F(DrivesTest, GivenBlockDeviceFollowsItsMount) {
    std::string node = path("blockdev");
    if (mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 250)) != 0) GTEST_SKIP() << "cannot make a device node here";
    setGivenDrives({{'A', node}});
    DriveTarget before = resolveDrive('A');
    EXPECT_TRUE(before.notMounted);
    EXPECT_EQ(driveDescription('A'), node);
    writeFile("mounts", node + " /media/now vfat rw 0 0\n");
    DriveTarget after = resolveDrive('A');
    EXPECT_FALSE(after.notMounted);
    EXPECT_EQ(after.directory, "/media/now");
    EXPECT_EQ(after.device, node);
}

std::vector<DeviceError> errorsSeen;
DeviceAnswer recordAndFail(const DeviceError& e) {
    errorsSeen.push_back(e);
    return DeviceAnswer::fail;
}

TEST_F(DrivesTest, LabelToolRunsWithoutAShellAndItsFailureReachesTheBox) {
    std::filesystem::create_directories(path("bin"));
    std::filesystem::create_directories(path("stick"));
    // A stand-in labelling tool that records its arguments, one a line.
    writeFile("bin/fatlabel",
              "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$LABEL_LOG\"\nexit \"$LABEL_EXIT\"\n");
    chmod(path("bin/fatlabel").c_str(), 0755);
    // PATH comes back however the test ends, a failed ASSERT included.
    struct RestorePath {
        std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
        ~RestorePath() { setenv("PATH", old.c_str(), 1); }
    } restorePath;
    setenv("PATH", (path("bin") + ":" + restorePath.old).c_str(), 1);
    errorsSeen.clear();
    setenv("LABEL_LOG", path("log").c_str(), 1);
    setenv("LABEL_EXIT", "0", 1);
    deviceErrorHandler = recordAndFail;

    Volume volume;
    ASSERT_TRUE(openVolume(volume, path("stick"), {"/dev/sdz1", "vfat", ""}));
    EXPECT_TRUE(writeLabel(volume, "A;B $(X) 'C"));
    EXPECT_EQ(readFile("log"), "/dev/sdz1\nA;B $(X) 'C\n");
    EXPECT_TRUE(errorsSeen.empty());

    setenv("LABEL_EXIT", "1", 1);
    EXPECT_FALSE(writeLabel(volume, "NEW"));
    ASSERT_EQ(errorsSeen.size(), 1u);
    EXPECT_TRUE(errorsSeen[0].writing);
    EXPECT_EQ(errorsSeen[0].path, "/dev/sdz1");

    Volume odd;
    ASSERT_TRUE(openVolume(odd, path("stick"), {"/dev/sr0", "iso9660", ""}));
    EXPECT_FALSE(writeLabel(odd, "NEW"));
    ASSERT_EQ(errorsSeen.size(), 2u);
    EXPECT_EQ(errorsSeen[1].err, EROFS);

    Volume plain;
    ASSERT_TRUE(openVolume(plain, path("stick")));
    EXPECT_FALSE(writeLabel(plain, "NEW"));
    EXPECT_EQ(errorsSeen.size(), 2u) << "a plain directory just takes the name";
    closeVolume(volume);
    closeVolume(odd);
    closeVolume(plain);
}

TEST(DosDate, LocalDateClampedToTheDosRange) {
    struct Case {
        int year, month, day;
        uint16_t expected;
    } cases[] = {
        {1990, 5, 7, 5287},
        {1980, 1, 1, 33},
        {1979, 12, 31, 33},
        {1970, 1, 1, 33},
        {2107, 12, 31, 65439},
        {2108, 1, 1, 65439},
        {2044, 1, 1, 32801},
        // Inside the first and the last year: kept as they are.
        {1980, 6, 15, (6 << 5) | 15},
        {2107, 5, 1, (127 << 9) | (5 << 5) | 1},
    };
    for (const Case& c : cases) {
        struct tm t {};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = 12;
        t.tm_isdst = -1;
        EXPECT_EQ(dosDateOf(int64_t(mktime(&t))), c.expected) << c.year;
    }
}

// Beyond the years the C library's local time reaches, the nearer end of
// the range, never the first day for a date far in the future.
TEST(DosDate, BeyondTheLibrarysYearsTheNearerEnd) {
    for (int64_t seconds : {int64_t(1) << 60, INT64_MAX}) EXPECT_EQ(dosDateOf(seconds), 65439) << seconds;
    for (int64_t seconds : {-(int64_t(1) << 60), INT64_MIN}) EXPECT_EQ(dosDateOf(seconds), 33) << seconds;
}

// The date and local time by calendar arithmetic against the C library's, in
// zones with summer time on either side of UTC and one half an hour off,
// over random seconds from 1975 to 2110 and every minute of days the
// clocks change.
TEST(DosDate, CalendarArithmeticAgreesWithLocalTime) {
    const char* before = std::getenv("TZ");
    std::string saved = before ? before : "";
    auto expected = [](int64_t seconds) {
        time_t t = time_t(seconds);
        struct tm local;
        localtime_r(&t, &local);
        int year = std::clamp(local.tm_year + 1900, 1979, 2108);
        if (year == 1979) return uint16_t(33);
        if (year == 2108) return uint16_t(65439);
        return uint16_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    };
    auto sameLocalTime = [](int64_t seconds) {
        time_t t = time_t(seconds);
        struct tm tm;
        LocalTime local;
        if (!localtime_r(&t, &tm) || !localTimeOf(seconds, &local)) return false;
        return local.year == tm.tm_year + 1900 && local.month == tm.tm_mon + 1 && local.day == tm.tm_mday &&
               local.hour == tm.tm_hour && local.minute == tm.tm_min && local.second == tm.tm_sec &&
               local.offset == tm.tm_gmtoff;
    };
    std::mt19937_64 random(11);
    // Kiritimati is 14 hours ahead: a UTC day there spans two local dates.
    for (const char* zone : {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "Pacific/Kiritimati", "UTC0"}) {
        setenv("TZ", zone, 1);
        tzset();
        resetLocalDates();
        for (int i = 0; i < 20000; ++i) {
            int64_t seconds = 157766400 + int64_t(random() % 4260211200);
            ASSERT_EQ(dosDateOf(seconds), expected(seconds)) << zone << " " << seconds;
            ASSERT_TRUE(sameLocalTime(seconds)) << zone << " " << seconds;
        }
        // Before 1970, and beyond the range the arithmetic takes.
        for (int64_t seconds : {int64_t(-1), int64_t(-86401), int64_t(-2208988800), int64_t(1) << 41})
            ASSERT_TRUE(sameLocalTime(seconds)) << zone << " " << seconds;
        // Summer time begins and ends in 2024 (31 March, 27 October in
        // Europe; 10 March, 3 November in America).
        for (int64_t day : {19813, 19792, 20023, 20030})
            for (int64_t seconds = day * 86400 - 86400; seconds < day * 86400 + 2 * 86400; seconds += 60)
                ASSERT_TRUE(dosDateOf(seconds) == expected(seconds) && sameLocalTime(seconds))
                    << zone << " " << seconds;
    }
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    resetLocalDates();
}

}  // namespace
