/home/build/linux-4.19/drivers/net/ethernet/intel/e1000/e1000.ko
/home/build/linux-4.19/drivers/net/ethernet/intel/e1000/e1000_main.o /home/build/linux-4.19/drivers/net/ethernet/intel/e1000/e1000_hw.o /home/build/linux-4.19/drivers/net/ethernet/intel/e1000/e1000_ethtool.o /home/build/linux-4.19/drivers/net/ethernet/intel/e1000/e1000_param.o
