#pragma once
// The two protocols of the file manager library, and the service the
// filesystem plugin holds: one value seen through both.
//
// Every operation runs to its end on the calling thread and either returns
// or throws one error: a library error (ZPHFILEErrors.h) or the file
// system's own (std::system_error). Nothing is retried.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Url.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEChunkPublisher.h"
#include "plugins/files/filesystem/ZPHFilesystemLib/ZPHFILEModels.h"

class ZPHFILEDirectoryManager {
public:
    virtual ~ZPHFILEDirectoryManager() = default;

    // missingParentFolder (parent missing, flag false), alreadyExists (any item there).
    virtual void createDirectory(const Url& url, bool includeIntermediateDirectories) const = 0;
    // fileNotFound, notEmpty (flag false and entries listed there); with the
    // flag the folder goes with its contents (a plain file too).
    virtual void removeDirectory(const Url& url, bool includeIntermediateDirectories) const = 0;
    // The entries, hidden ones included, in the file system's order; folders
    // end in "/". A staging folder of the program's is left out.
    virtual std::vector<Url> listDirectory(const Url& url) const = 0;
};

class ZPHFILEFileManager {
public:
    virtual ~ZPHFILEFileManager() = default;

    // readFileRange with offset 0 and length -1.
    virtual ZPHFILEEncodingValueMapper readEntireFile(const Url& url, const ZPHFILEEncoding& encoding) const = 0;
    virtual ZPHFILEChunkPublisher makeChunkPublisher(const Url& url, const ZPHFILEEncoding& encoding,
                                                     std::int64_t chunkSize) const = 0;
    // Offset and length both at most 0: the whole file (text that does not
    // decode fails with the system's EILSEQ); otherwise the range (text that
    // does not decode fails with cantDecodeData). fileNotFound.
    virtual ZPHFILEEncodingValueMapper readFileRange(const Url& url, const ZPHFILEEncoding& encoding,
                                                     std::int64_t offset, std::int64_t length) const = 0;
    // fileNotFound; the publisher reads only when a subscriber attaches.
    virtual ZPHFILEChunkPublisher makeChunkPublisher(const Url& url, const ZPHFILEEncoding& encoding,
                                                     std::int64_t chunkSize, std::int64_t offset,
                                                     std::int64_t length) const = 0;
    // The URL of a path in an app folder, or of a URL text (search path
    // raw); it never leads out of its folder, or out of the app folders for
    // raw (cantCreateURL), directoryNotFound without the folder.
    virtual Url resolveFileURL(const std::string& path, const ZPHFILESearchPath& searchPath) const = 0;
    // As resolveFileURL, for an item that is used itself rather than what it
    // leads to (a link to remove): a link at the end may lead anywhere.
    virtual Url resolveItemURL(const std::string& path, const ZPHFILESearchPath& searchPath) const = 0;
    // fileNotFound; a folder goes with its contents.
    virtual void removeFile(const Url& url) const = 0;
    // Replaces the file in one step (written beside it, then renamed over it).
    // missingParentFolder (flag false); text the encoding cannot hold fails with EILSEQ.
    virtual void saveFile(const Url& url, const ZPHFILEEncodingValueMapper& value,
                          bool includeIntermediateDirectories) const = 0;
    // saveFile when there is no file; otherwise the bytes at its end (UTF-16
    // without a byte-order mark unless the file is empty); a failed write
    // leaves the file as long as it was. cantDecodeData for text the encoding cannot hold.
    virtual void appendToFile(const Url& url, const ZPHFILEEncodingValueMapper& value,
                              bool includeIntermediateDirectories) const = 0;
    // The item's own attributes (a link is not followed); fileNotFound.
    virtual ZPHFILEItemAttributeModel itemAttributes(const Url& url) const = 0;
    // fileNotFound (source); nothing for the same item; a file at the
    // destination is replaced, a folder there fails (EEXIST) and stays.
    virtual void renameItem(const Url& source, const Url& destination) const = 0;
    virtual void copyItem(const Url& source, const Url& destination) const = 0;
    // True when the URL names one of the app folders themselves, which may
    // not be removed or moved.
    virtual bool isAppFolder(const Url& url) const = 0;
    // True when a name on the URL's path below the home folder, as written
    // or where its links lead, is one the program keeps for its own
    // temporaries (ReservedNames::isReserved), which no file or folder
    // of the web application may take: its start-up sweep removes them.
    virtual bool namesReservedItem(const Url& url) const = 0;
};

class ZPHFILEService : public ZPHFILEDirectoryManager, public ZPHFILEFileManager {};
