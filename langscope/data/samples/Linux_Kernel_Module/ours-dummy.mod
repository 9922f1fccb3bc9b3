drivers/net/dummy.o
