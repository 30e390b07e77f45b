#pragma once
// The whole base library.
#include <nxo/DCharsetConv.h>
#include <nxo/DClock.h>
#include <nxo/DEvent.h>
#include <nxo/DJsonReader.h>
#include <nxo/DMessageQueue.h>
#include <nxo/DMutex.h>
#include <nxo/DPrintLog.h>
#include <nxo/DRefObj.h>
#include <nxo/DTimerMgr.h>
#include <nxo/StrUtil.h>
#include <nxo/nxo_log.h>
