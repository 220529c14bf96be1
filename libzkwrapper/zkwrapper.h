// The cluster object model over ZooKeeper in one include: the managers and
// their sessions, the object base with its node, metadata and semaphore
// operations, the factory templates, every object family and the logs'
// start-up.
#pragma once

#include "libzkwrapper/zk_cluster.h"
#include "libzkwrapper/zk_cluster_manager.h"
#include "libzkwrapper/zk_command.h"
#include "libzkwrapper/zk_dyndata.h"
#include "libzkwrapper/zk_error.h"
#include "libzkwrapper/zk_idc.h"
#include "libzkwrapper/zk_index.h"
#include "libzkwrapper/zk_log.h"
#include "libzkwrapper/zk_log_init.h"
#include "libzkwrapper/zk_object.h"
#include "libzkwrapper/zk_object_factory.h"
#include "libzkwrapper/zk_semaphore.h"
#include "libzkwrapper/zk_service.h"
#include "libzkwrapper/zk_slavenode.h"
#include "libzkwrapper/zoo_sem.h"
