#!/bin/sh
# Prints one numbered line a second: the message source of loopback.nvp.
n=0
while :; do
    n=$((n + 1))
    echo "tick $n"
    sleep 1
done
