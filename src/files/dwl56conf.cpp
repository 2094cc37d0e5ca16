// config.txt: save and restore of the operator's settings (package path, port, PMU option,
// product type, download type).
#include "files/dwl56conf.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/dwl52display.h"
#include "link/dwl12pclib.h"
#include "platform/fileio/fileio.h"
#include "platform/ui/ui.h"
#include "records/context.h"
#include "records/mmi_uir.h"

namespace {

void (*mv_PackageLoader)() = nullptr;

constexpr const char* CONFIG_FILE = "config.txt";
constexpr const char* CONFIG_TEMP_FILE = "config.txt.tmp";

constexpr const char* KEY_CLA_FILE = "CLA File : ";
constexpr const char* KEY_COM = "COM : ";
constexpr const char* KEY_PMU = "PMU : ";
constexpr const char* KEY_PRODUCT = "Product Type : ";
constexpr const char* KEY_DOWNLOAD = "Download Type : ";

constexpr size_t MAX_PATH_CHARS = DWL_PATH_SIZE - 1;
constexpr size_t MAX_NUMBER_CHARS = 19;

// The file read whole, and the reading position.
struct ConfigText {
    const uint8_t* bytes;
    size_t size;
    size_t p;
};

// Matches key at p and finds the CR that ends the line. On success the value is
// [*value, *value + *valueLength) and p is not moved yet.
bool FindValue(const ConfigText& text, const char* key, const uint8_t** value,
               size_t* valueLength) {
    const size_t keyLength = std::strlen(key);
    if (text.size - text.p < keyLength || std::memcmp(text.bytes + text.p, key, keyLength) != 0)
        return false;
    const size_t start = text.p + keyLength;
    const void* cr = std::memchr(text.bytes + start, '\r', text.size - start);
    if (cr == nullptr) return false; // the file ends inside the line
    *value = text.bytes + start;
    *valueLength = static_cast<size_t>(static_cast<const uint8_t*>(cr) - *value);
    return true;
}

// Past the CR and the LF that end the value.
void SkipLineEnd(ConfigText* text, const uint8_t* value, size_t valueLength) {
    size_t next = static_cast<size_t>(value - text->bytes) + valueLength + 2;
    text->p = next < text->size ? next : text->size;
}

// Decimal: optional white space, optional sign, digits; stops at the first other character.
// Saturates instead of overflowing, so a huge value still fails its range test.
int64_t ParseDecimal(const uint8_t* value, size_t length) {
    size_t i = 0;
    while (i < length && (value[i] == ' ' || value[i] == '\t' || value[i] == '\v' ||
                          value[i] == '\f' || value[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < length && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    int64_t number = 0;
    for (; i < length && value[i] >= '0' && value[i] <= '9'; ++i) {
        if (number < INT64_MAX / 10)
            number = number * 10 + (value[i] - '0');
        else
            number = INT64_MAX;
    }
    return negative ? -number : number;
}

int32_t ClampToInt32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Reads one "key value" line into *field (stored before its range test). Returns CONF_OK,
// lineCode when the line is missing or malformed, rangeCode when the value is above max.
int ReadNumberLine(ConfigText* text, const char* key, int lineCode, int rangeCode, int64_t max,
                   int32_t* field) {
    const uint8_t* value = nullptr;
    size_t valueLength = 0;
    if (!FindValue(*text, key, &value, &valueLength) || valueLength > MAX_NUMBER_CHARS)
        return lineCode;
    const int64_t number = ParseDecimal(value, valueLength);
    *field = ClampToInt32(number);
    if (number > max) return rangeCode;
    SkipLineEnd(text, value, valueLength);
    return CONF_OK;
}

int ParseRecord(ConfigText* text) {
    DownloadContext& context = sg_DownloadContext;
    while (text->p < text->size) {
        const uint8_t first = text->bytes[text->p];
        if (first == '*' || first == '\r') {
            const void* lf = std::memchr(text->bytes + text->p, '\n', text->size - text->p);
            text->p = lf == nullptr
                          ? text->size
                          : static_cast<size_t>(static_cast<const uint8_t*>(lf) - text->bytes) + 1;
            continue;
        }

        const uint8_t* value = nullptr;
        size_t valueLength = 0;
        if (!FindValue(*text, KEY_CLA_FILE, &value, &valueLength) || valueLength > MAX_PATH_CHARS)
            return CONF_ERR_CLA_FILE;
        std::memset(context.claFileName, 0, sizeof context.claFileName);
        std::memcpy(context.claFileName, value, valueLength);
        SkipLineEnd(text, value, valueLength);
        // Its outcome (windows included) does not stop the restore.
        if (mv_PackageLoader != nullptr) mv_PackageLoader();

        int status =
            ReadNumberLine(text, KEY_COM, CONF_ERR_COM, CONF_ERR_COM_VALUE, 4, &context.comPort);
        if (status != CONF_OK) return status;
        SetCtrlVal(v_Panel, MAIN_PORT, context.comPort);

        status =
            ReadNumberLine(text, KEY_PMU, CONF_ERR_PMU, CONF_ERR_PMU_VALUE, 1, &context.pmuOption);
        if (status != CONF_OK) return status;
        status = ReadNumberLine(text, KEY_PRODUCT, CONF_ERR_PRODUCT, CONF_ERR_PRODUCT_VALUE, 2,
                                &context.productType);
        if (status != CONF_OK) return status;
        SetCtrlVal(v_Panel, MAIN_PRODUCT_TYPE, context.productType);
        status = ReadNumberLine(text, KEY_DOWNLOAD, CONF_ERR_DOWNLOAD, CONF_ERR_DOWNLOAD_VALUE, 4,
                                &context.downloadType);
        if (status != CONF_OK) return status;

        SetCtrlAttribute(v_Panel, MAIN_DOWNLOAD_CONFIG, ATTR_DIMMED, 0);
        SetCtrlAttribute(v_Panel, MAIN_START, ATTR_DIMMED, 0);
        return CONF_OK; // the rest of the file is ignored
    }
    return CONF_OK;
}

} // namespace

void dwl56_SetPackageLoader(void (*loader)()) {
    mv_PackageLoader = loader;
}

int dwl56_1SaveConfig() {
    const DownloadContext& context = sg_DownloadContext;
    // Linux writes no CR by itself: every line ends in CR LF explicitly.
    char content[1024];
    int length = std::snprintf(content, sizeof content,
                               "* ***********************\r\n"
                               "* Configuration save file\r\n"
                               "* ***********************\r\n"
                               "CLA File : %s\r\n"
                               "COM : %d\r\n"
                               "PMU : %d\r\n"
                               "Product Type : %d\r\n"
                               "Download Type : %d\r\n",
                               context.claFileName, context.comPort, context.pmuOption,
                               context.productType, context.downloadType);
    if (length < 0 || static_cast<size_t>(length) >= sizeof content) return CONF_ERR_NO_FILE;

    // Written beside the old file and renamed over it, so a failed save keeps the old one.
    int handle = FileOpen(CONFIG_TEMP_FILE, FILE_OPEN_WRITE_TRUNCATE);
    if (handle == -1) return CONF_ERR_NO_FILE;
    const bool written = FileWrite(handle, content, static_cast<size_t>(length)) == length;
    const bool closed = FileClose(handle) == 0;
    if (!written || !closed || FileReplace(CONFIG_TEMP_FILE, CONFIG_FILE) != 0) {
        std::remove(CONFIG_TEMP_FILE);
        return CONF_ERR_NO_FILE;
    }
    return CONF_OK;
}

int dwl56_0RestoreConfig() {
    int handle = FileOpen(CONFIG_FILE, FILE_OPEN_READ);
    if (handle == -1) return CONF_ERR_NO_FILE;
    FileClose(handle);

    // A directory or device of that name has no length: there is no configuration file.
    uint32_t size = 0;
    if (dwl12_2CalculateLengthOfFile(CONFIG_FILE, &size) != 1) return CONF_ERR_NO_FILE;
    auto* bytes = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (bytes == nullptr) return CONF_ERR_NO_FILE;
    long got = FileToArray(CONFIG_FILE, bytes, size);
    if (got < 0) {
        std::free(bytes);
        return CONF_ERR_NO_FILE;
    }

    ConfigText text = {bytes, static_cast<size_t>(got), 0};
    int status = ParseRecord(&text);
    std::free(bytes);
    return status;
}
