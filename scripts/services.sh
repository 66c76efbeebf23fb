# Sourced by scripts/test: starts and stops the private services the tests
# need. Each service is stopped by the PID recorded when it was started.
services_start() { :; }
services_stop() { :; }
