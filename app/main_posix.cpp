#include "background_process.h"

int main() {
    return runBackgroundProcess();
}
