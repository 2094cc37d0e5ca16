// Codes of class 3, the configuration file's (1 is success). They are declared here rather
// than beside the configuration module because the result display, below it, names them.
#pragma once

// Codes of class 3 (configuration file); 1 is success.
enum : int {
    CONF_OK = 1,
    CONF_ERR_NO_FILE = 2,
    CONF_ERR_CLA_FILE = 3,
    CONF_ERR_PACKAGE_FILE = 4, // never returned
    CONF_ERR_COM_VALUE = 5,
    CONF_ERR_COM = 6,
    CONF_ERR_PMU_VALUE = 9,
    CONF_ERR_PMU = 10,
    CONF_ERR_PRODUCT_VALUE = 11,
    CONF_ERR_PRODUCT = 12,
    CONF_ERR_DOWNLOAD_VALUE = 13,
    CONF_ERR_DOWNLOAD = 14,
};
