// Support script of pacrun, run before every proxy auto-configuration
// script. The evaluator already has the standard helpers (dnsResolve,
// isInNet, shExpMatch, myIpAddress, ...); this adds what browsers offer
// besides, so that scripts written for them run here too.

// Browsers send alert() to their console; here it is silent.
function alert(message) {
}
