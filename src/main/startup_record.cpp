#include "main/startup_record.h"

namespace twinpane {

StartupRecordHolder CLI_ARGS;

}  // namespace twinpane
