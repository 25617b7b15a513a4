#pragma once
// One file operation of the filesystem plugin with the values it was called
// with, as the plugin method built it for the executor.

#include <cstdint>
#include <string>
#include <variant>

#include "platform/foundation/Url.h"
#include "plugins/files/filesystem/FilesystemError.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEModels.h"

struct FilesystemOperation {
    struct ReadFile {
        Url url;
        ZPHFILEEncoding encoding;
        std::int64_t offset;
        std::int64_t length;
    };
    struct ReadFileInChunks {
        Url url;
        ZPHFILEEncoding encoding;
        std::int64_t chunkSize;
        std::int64_t offset;
        std::int64_t length;
    };
    struct Readdir {
        Url url;
    };
    struct Stat {
        Url url;
    };
    struct GetUri {
        Url url;
    };
    struct Write {
        Url url;
        ZPHFILEEncodingValueMapper encodingMapper;
        bool recursive;
    };
    struct Append {
        Url url;
        ZPHFILEEncodingValueMapper encodingMapper;
        bool recursive;
    };
    struct Mkdir {
        Url url;
        bool recursive;
    };
    struct Rmdir {
        Url url;
        bool recursive;
    };
    struct Delete {
        Url url;
    };
    struct Rename {
        Url source;
        Url destination;
    };
    struct Copy {
        Url source;
        Url destination;
    };

    using Case = std::variant<ReadFile, ReadFileInChunks, Readdir, Stat, GetUri, Write, Append, Mkdir, Rmdir, Delete,
                              Rename, Copy>;
    Case value;

    // The method its errors name, and the URL text they carry (the source's
    // for rename and copy).
    ZPHFileMethod method() const;
    std::string urlText() const;
};
