#pragma once
// What can be seen of a weather file's place without opening anything: the
// file and its folder as stat shows them, and whether the folder's file
// system is read-only or (nearly) full. Two looks that differ mean the place
// has changed (the folder was made, a link was removed, the disk was
// remounted or cleared), so a write that failed there may now succeed.
// Taking a look costs a few system calls and never blocks on a FIFO or a
// device.

#include <sys/types.h>

#include <ctime>
#include <string>

namespace thermo {

struct WeatherFilePlace {
    struct Entry {
        int error = 0;  // errno of the look; 0 when it exists
        dev_t dev = 0;
        ino_t ino = 0;
        mode_t mode = 0;
        uid_t uid = 0;
        std::timespec changed{};   // st_ctim: links, owner, mode
        std::timespec modified{};  // st_mtim: for a folder, its names
        friend bool operator==(const Entry& a, const Entry& b);
    };

    std::string path;
    Entry file;    // the last name itself, a link not followed
    Entry target;  // what the path leads to, links followed
    Entry folder;  // the folder the path names, links followed
    bool readOnly = false;
    bool nearlyFull = false;

    friend bool operator==(const WeatherFilePlace& a, const WeatherFilePlace& b);
};

WeatherFilePlace lookAtPlace(const std::string& path);

}  // namespace thermo
