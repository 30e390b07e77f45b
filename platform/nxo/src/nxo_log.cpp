/*
 * Lets C callers set the log callback and level by forwarding to the shared DPrintLog instance.
 */
#include <nxo/nxo_log.h>

#include <nxo/DPrintLog.h>

extern "C" {

void nxo_log_set_callback(nxo_log_cb cb, void* user)
{
    nxo::DPrintLog::Instance().SetCallback(cb, user);
}

void nxo_log_set_level(int level)
{
    nxo::DPrintLog::Instance().SetLevel(level);
}

int nxo_log_get_level(void)
{
    return nxo::DPrintLog::Instance().GetLevel();
}
}
