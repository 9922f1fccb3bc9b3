// A small web server as a flow of concurrent nodes.

// concrete nodes: each is a function written in C
Listen () => (int socket);
ReadRequest (int socket) => (int socket, bool close, image_tag *request);
CheckCache (int socket, bool close, image_tag *request)
  => (int socket, bool close, image_tag *request);
ReadInFromDisk (int socket, bool close, image_tag *request)
  => (int socket, bool close, image_tag *request, __u8 *rgb_data);
Compress (int socket, bool close, image_tag *request, __u8 *rgb_data)
  => (int socket, bool close, image_tag *request);
StoreInCache (int socket, bool close, image_tag *request)
  => (int socket, bool close, image_tag *request);
Write (int socket, bool close, image_tag *request)
  => (int socket, bool close, image_tag *request);
Complete (int socket, bool close, image_tag *request) => ();
FourOhFour (int socket, bool close, image_tag *request) => ();
BadRequest (int socket) => ();

// the sources start one flow per accepted connection
source Listen => Image;

// abstract nodes are flows of other nodes
Image = ReadRequest -> CheckCache -> Handler -> Write -> Complete;
Handler:[_, _, hit] = ;
Handler:[_, _, _] = ReadInFromDisk -> Compress -> StoreInCache;

// predicates choose a branch by the values of the arguments
typedef hit TestInCache;
typedef close TestClose;

// atomicity constraints keep the cache consistent
atomic CheckCache:{cache};
atomic StoreInCache:{cache};
atomic Complete:{cache?};

// errors leave the flow through their handlers
handle error ReadRequest => BadRequest;
handle error ReadInFromDisk => FourOhFour;
