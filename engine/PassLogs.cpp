/*
 * Names two-pass logs as prefix-position.log, cut to 1023 characters, and lists each log with its
 * companion files.
 */
#include "engine/PassLogs.h"

namespace vexlo {

std::string PassLogName(const std::string& prefix, int position) {
    return (prefix + "-" + std::to_string(position) + ".log").substr(0, 1023);
}

std::vector<std::string> PassLogFiles(const std::string& logName) {
    return {logName, logName + ".mbtree", logName + ".temp", logName + ".mbtree.temp"};
}

}  // namespace vexlo
