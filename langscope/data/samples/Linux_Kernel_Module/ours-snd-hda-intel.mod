/usr/src/linux-headers-5.4.0/sound/pci/hda/snd-hda-intel.ko
/usr/src/linux-headers-5.4.0/sound/pci/hda/hda_intel.o
