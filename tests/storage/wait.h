// Moved to tests/support; kept until every test includes those directly.
#pragma once

#include "tests/support/temporary_folder.h"
#include "tests/support/wait.h"
